// The state the viewer's page controller and its chrome share.
#include "viewer/ui/ImmersiveBridge.hpp"

#include <QMediaPlayer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

// Clearing the media after a video page leaves no file, resources or player and mutes, each
// announced; the index, the chrome and the actions stay.
TEST(MediaLoaderBridgeTest, ClearingTheMediaKeepsTheIndexTheChromeAndTheActions) {
    ImmersiveBridge bridge(3);
    EXPECT_EQ(bridge.currentIndex(), 3);
    EXPECT_FALSE(bridge.chromeVisible());
    EXPECT_TRUE(bridge.videoMuted());
    QMediaPlayer player;
    int dismissed = 0;
    bridge.setDismissAction([&] { ++dismissed; });
    bridge.setChromeVisible(true);
    bridge.setLocalURL(std::filesystem::path("/cache/a.vessa"));
    bridge.setVessaResources(VessaPlaybackResources{"/tmp/s/photo.heic", "/tmp/s/video.mov"});
    bridge.setVideoPlayer(&player);
    bridge.setVideoMuted(false);
    EXPECT_EQ(bridge.vessaPhotoURL(), QUrl::fromLocalFile("/tmp/s/photo.heic"));

    QSignalSpy local(&bridge, &ImmersiveBridge::localURLChanged);
    QSignalSpy resources(&bridge, &ImmersiveBridge::vessaResourcesChanged);
    QSignalSpy video(&bridge, &ImmersiveBridge::videoPlayerChanged);
    QSignalSpy muted(&bridge, &ImmersiveBridge::videoMutedChanged);
    QSignalSpy index(&bridge, &ImmersiveBridge::currentIndexChanged);
    QSignalSpy chrome(&bridge, &ImmersiveBridge::chromeVisibleChanged);
    bridge.clearMedia();
    EXPECT_EQ(local.count() + resources.count() + video.count() + muted.count(), 4);
    EXPECT_EQ(index.count() + chrome.count(), 0);
    EXPECT_FALSE(bridge.localURL());
    EXPECT_FALSE(bridge.hasVessaResources());
    EXPECT_EQ(bridge.videoPlayer(), nullptr);
    EXPECT_TRUE(bridge.videoMuted());
    EXPECT_EQ(bridge.currentIndex(), 3);
    EXPECT_TRUE(bridge.chromeVisible());
    bridge.dismiss();
    EXPECT_EQ(dismissed, 1);
}

// Before the controller installed its actions, the back and mute buttons do nothing.
TEST(MediaLoaderBridgeTest, ActionsDoNothingUntilInstalled) {
    ImmersiveBridge bridge(0);
    bridge.dismiss();
    bridge.toggleMute();
    int toggled = 0;
    bridge.setToggleMuteAction([&] { ++toggled; });
    bridge.toggleMute();
    bridge.dismiss();
    EXPECT_EQ(toggled, 1);
}

// A player the chrome shows that goes away is not left dangling.
TEST(MediaLoaderBridgeTest, APlayerDestroyedElsewhereReadsAsNone) {
    ImmersiveBridge bridge(0);
    auto player = std::make_unique<QMediaPlayer>();
    bridge.setVideoPlayer(player.get());
    player.reset();
    EXPECT_EQ(bridge.videoPlayer(), nullptr);
}

}  // namespace
