// A failed intent shows its text across the top of the window raised for it, until it is closed.
#include "app-ui/ProgramWindow.hpp"
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/KestruneIntentNotice.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

// Performs intents through the real service and checks what the program's window shows of the
// outcome. SetUp gives the program the service together with the navigation, log and library that
// it shares with the fixture. fail() runs an intent while locked_ is true, and its error text has
// to appear in the bar above the sections. The test then closes the bar by button and by Escape,
// replaces an older text, and ends with an intent that succeeds and must leave the bar hidden.
class IntentNoticeWindow : public ShareModelFixture {
protected:
    void SetUp() override {
        fs::create_directories(roots.root() / "library");
        // A fatal failure inside open() would only leave open(), so it is passed on here to stop
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(program_.open({roots.root() / "SceneWindows.json", roots.root() / "restoration",
                                               &intents_, &log_, &library_, &services},
                                              service_));
    }

    void fail() {
        bool answered = false;
        // The lock is what stops this call, not the album id: the test expects the text that asks
        // for an unlock.
        service_.perform(KestruneIntentService::Method::openAlbum, {QStringLiteral("v1.x"), {}},
                         [&answered](const KestruneIntentService::Outcome&) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered; }));
    }

    QQuickItem* item(const QString& name) const { return program_.find(name); }
    bool noticeShown() const {
        QQuickItem* bar = item(QStringLiteral("intentNotice"));
        // The bar may not be found at all, which counts as not shown.
        return bar && bar->isVisible();
    }

    // Read through the service's callback at each check, so a test can change it halfway.
    bool locked_ = true;
    KestruneIntentNavigation intents_;
    KestruneLivePhotoContext context_{clock};
    StartupLog log_{[] { return StartupLog::TimePoint{}; }, [](std::string_view) {}};
    FolderPhotoLibrary library_{roots.root() / "library"};
    KestruneIntentService service_{{services, [this]() -> PhotoLibrary& { return library_; },
                                    [this] { return locked_; }, intents_, context_, roots.root() / "exports"}};
    // Declared last, so the window goes before the service and the other objects it was given.
    ProgramWindow program_;
};

TEST_F(IntentNoticeWindow, AFailedIntentsTextShowsUntilItIsClosed) {
    EXPECT_FALSE(noticeShown());
    fail();
    ASSERT_TRUE(waitFor([&] { return noticeShown(); }));
    auto* text = item(QStringLiteral("intentNotice.text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Unlock your device to access Kestrune albums."));
    // Plain text, so that markup in a message is shown as it is and not interpreted.
    EXPECT_EQ(text->property("textFormat").toInt(), static_cast<int>(Qt::PlainText));
    // It sits above the sections, which start below it.
    auto* sections = item(QStringLiteral("sections"));
    ASSERT_NE(sections, nullptr);
    // Compared in scene coordinates, as the two items may have different parents: with the bar at
    // 0 and 40 high, the sections have to start at 40 or below.
    EXPECT_GE(sections->mapToScene({0, 0}).y(), item(QStringLiteral("intentNotice"))->mapToScene({0, 0}).y() +
                                                    item(QStringLiteral("intentNotice"))->height());
    // The picture is for people to look at; no check depends on it.
    const QImage shot = program_.window()->grabWindow();
    QDir().mkpath(screenshotDirectory());
    shot.save(screenshotDirectory() + QStringLiteral("/intent-notice.png"));

    program_.click(QStringLiteral("intentNotice.close"));
    ASSERT_TRUE(waitFor([&] { return !noticeShown(); }));
    // The item is hidden and the notice behind it has to be closed too, or it would still count as
    // shown.
    EXPECT_FALSE(program_.application().intentNotice(0)->shown());

    // The next one replaces it; Escape closes it too.
    program_.application().intentNotice(0)->show(QStringLiteral("<b>older</b>"));
    fail();
    // Read without a wait: once the intent has been answered, the new text must already be in
    // place.
    EXPECT_EQ(program_.application().intentNotice(0)->text(), QStringLiteral("Unlock your device to access Kestrune albums."));
    program_.window()->requestActivate();
    // Key presses go to the active window, so Escape is sent only after that is certain.
    ASSERT_TRUE(waitFor([&] { return program_.window()->isActive(); }));
    QTest::keyClick(program_.window(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !noticeShown(); }));

    // An intent that succeeds shows nothing.
    locked_ = false;
    bool answered = false;
    service_.perform(KestruneIntentService::Method::openPhotos, {},
                     [&answered](const KestruneIntentService::Outcome&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    // The notice was closed before this intent, so it would be shown now only if the success had
    // brought it up.
    EXPECT_FALSE(program_.application().intentNotice(0)->shown());
}

}  // namespace
}  // namespace kestrune
