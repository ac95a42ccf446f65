/*
 * Checks that stopping a copy in mid-download ends it cleanly. A gate on the server keeps the
 * download unfinished while Stop is clicked, then lets the rest go to show that late data has no
 * effect. The model, the overlay, the clipboard and the download folder are each checked.
 */
#include "support/ui/HeldCopyStop.hpp"

#include "share-client/ZorvaneShareClient.hpp"
#include "support/HangGuard.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace kestrune::testing {

namespace {

// Anything left in the folder originals are downloaded to, part files included.
bool downloadFolderEmpty() {
    // A folder that does not exist counts as empty, and the error code keeps file system errors
    // from throwing.
    std::error_code error;
    const auto folder = ZorvaneShareClient::downloadDirectory();
    return !std::filesystem::exists(folder, error) || std::filesystem::is_empty(folder, error);
}

bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kestrune::testing::kHangGuardMs); }

}  // namespace

void expectStopEndsAHeldCopy(const HeldCopyWorld& world, const std::string& screen, const std::function<void()>& chooseCopy) {
    SCOPED_TRACE("Stop on a held copy from the " + screen + " screen");
    auto gate = world.server.http().makeGate();
    world.downloads.scriptMedia({MediaAnswer::heldAfterFirstPiece(16 * 1024, gate)});
    // A known text, so that a copy that still reached the clipboard would show.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    chooseCopy();
    // The request must have reached the gate first, or Stop could be pressed before there is a
    // download to end.
    ASSERT_TRUE(gate->waitForArrivals(1));
    QQuickItem* stop = world.overlay.item(QStringLiteral("transferStop"));
    ASSERT_TRUE(world.overlay.waitFor([&] { return stop->isVisible(); }));
    EXPECT_TRUE(showsItem(world.overlay.screenshot(QString::fromStdString(screen + "-copy-downloading")), stop));
    world.overlay.click(stop);
    // The gate is still closed here, so the cancel has to finish without the remaining bytes.
    ASSERT_TRUE(waitFor([&] { return !world.model.isBusy(); }));
    EXPECT_EQ(world.model.statusMessage(), "Cancelled");
    EXPECT_FALSE(world.model.errorMessage());
    EXPECT_FALSE(world.overlay.item(QStringLiteral("errorBanner"))->isVisible());

    // The rest of the original, let go after the Stop, changes nothing.
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !world.model.isBusy() && !world.model.hasRunningWork(); }));
    // Runs work already queued for this thread, which could otherwise touch the clipboard after
    // the check.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(downloadFolderEmpty());
}

}  // namespace kestrune::testing
