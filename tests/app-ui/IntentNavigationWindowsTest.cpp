// Navigation requests through two real windows of the program, on the offscreen platform, where
// showing or activating a window makes it the active one.
#include "app/KestruneIntentNavigation.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/KestruneApplication.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "support/HangGuard.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::testing::findNamedItem;
using kestrune::testing::TemporaryDirectory;
using Phase = SceneWindowModel::ScenePhase;
using Section = RestorationSection;
using WindowSection = SceneWindowModel::Section;

namespace {

// Opens two windows of one KestruneApplication that share a single KestruneIntentNavigation, and
// checks which window acts on a posted request. The fixture waits until both windows are on screen
// and have their identifiers, then makes window 0 active. The tests post requests, move the active
// state with activate(), and read the selected section, the presentation revision and whether the
// request is still pending. With both windows signed in, an applied request is cleared and raises
// that window's revision by one; without a session the section changes but the request stays.
constexpr int hangGuardMs = kestrune::testing::kHangGuardMs;

class TwoWindows : public ::testing::Test {
protected:
    TwoWindows() {
        // Set in the constructor body, before SetUp loads the first window, because the QML
        // modules are looked up there.
        engine_.addImportPath(QStringLiteral("qrc:/"));
        // Makes each QML warning fail the test that is running, without stopping it.
        QObject::connect(&engine_, &QQmlEngine::warnings, [](const QList<QQmlError>& list) {
            for (const auto& warning : list) ADD_FAILURE() << "QML warning: " << warning.toString().toStdString();
        });
    }

    void SetUp() override {
        ASSERT_TRUE(application_.restoreWindows()) << application_.loadErrors().toStdString();
        // Restoring from the fresh folder gives one window; this call adds the second.
        ASSERT_NE(application_.openWindow(), nullptr);
        ASSERT_EQ(application_.windowCount(), 2);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(application_.window(i), hangGuardMs));
            // The tests address requests by these identifiers, so they must be set before the
            // first post.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model(i)->sceneIdentifier().isEmpty(); }, hangGuardMs));
        }
        activate(0);
    }

    SceneWindowModel* model(int i) const { return application_.model(i); }
    std::string identifier(int i) const { return model(i)->sceneIdentifier().toStdString(); }
    qint64 revision(int i) const { return model(i)->restoration()->presentationRevision(); }

    // Makes window `i` the active one, as the user clicking into it would.
    void activate(int i) {
        // Activation is only requested here and takes effect later, so the wait covers both sides:
        // window i is active and the other, 1 - i, no longer is.
        application_.window(i)->requestActivate();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return model(i)->scenePhase() == Phase::active && model(1 - i)->scenePhase() != Phase::active; },
            hangGuardMs));
        // Runs what the change of phase has queued, so the callers can check sections and requests
        // right away.
        QCoreApplication::processEvents();
    }

    // Signed in as one account in both windows, so that applied requests are cleared.
    void signInBoth() {
        // Both windows get the same account, and each needs it in two places: the model's session
        // and the restoration state.
        for (int i = 0; i < 2; ++i) {
            model(i)->setLibrarySession({true, "account-a"});
            model(i)->restoration()->restoration().activate("account-a");
        }
    }

    void clickSection(int i, const QString& key) {
        QQuickItem* button = findNamedItem(application_.window(i)->contentItem(), QStringLiteral("sectionButton.") + key);
        ASSERT_NE(button, nullptr);
        // A real click at the button's centre in window coordinates, so the section is chosen the
        // way a user does it and not by setting the model.
        QTest::mouseClick(application_.window(i), Qt::LeftButton, {},
                          button->mapToScene(button->boundingRect().center()).toPoint());
    }

    TemporaryDirectory folder_;
    KestruneIntentNavigation intents_;
    // A fixed time and a sink that drops each line keep the log out of the tests.
    StartupLog log_{[] { return StartupLog::TimePoint{}; }, [](std::string_view) {}};
    QQmlEngine engine_;
    // Declared last, so it is destroyed first: it uses the engine and holds pointers to the
    // navigation and the log.
    KestruneApplication application_{engine_, {folder_ / "SceneWindows.json", folder_ / "restoration", &intents_, &log_}};
};

TEST_F(TwoWindows, ARequestForNoWindowIsAppliedByExactlyOne) {
    signInBoth();
    // The later window is the active one, so the first window's model hears of the request first.
    activate(1);
    intents_.post(KestruneIntentNavigation::Section{Section::collections});
    // The cleared request is the sign that a window has applied it, so the checks wait for that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !intents_.request(); }, hangGuardMs));
    EXPECT_EQ(model(1)->selectedSection(), WindowSection::Collections);
    // Exactly 1: a request applied twice would leave 2.
    EXPECT_EQ(revision(1), 1);
    EXPECT_EQ(model(0)->selectedSection(), WindowSection::Photos);

    // The other window finds nothing when it becomes active.
    activate(0);
    EXPECT_EQ(model(0)->selectedSection(), WindowSection::Photos);
    EXPECT_EQ(revision(0), 0);
    EXPECT_EQ(revision(1), 1);
}

TEST_F(TwoWindows, ARequestForTheOtherWindowWaitsForIt) {
    signInBoth();
    const auto request = intents_.post(KestruneIntentNavigation::Section{Section::collections}, identifier(1));
    // Gives the active window 0 its chance to react, so the checks below show that it left the
    // request alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(intents_.request(), request);
    EXPECT_EQ(model(0)->selectedSection(), WindowSection::Photos);
    EXPECT_EQ(model(1)->selectedSection(), WindowSection::Photos);

    activate(1);
    EXPECT_EQ(model(1)->selectedSection(), WindowSection::Collections);
    EXPECT_EQ(revision(1), 1);
    // No wait is needed, since activate() has already run the pending events.
    EXPECT_FALSE(intents_.request().has_value());
    EXPECT_EQ(model(0)->selectedSection(), WindowSection::Photos);
    EXPECT_EQ(revision(0), 0);
}

TEST_F(TwoWindows, AStaleClearKeepsTheNewerRequest) {
    signInBoth();
    const auto older = intents_.post(KestruneIntentNavigation::Section{Section::vessa}, identifier(1));
    const auto newer = intents_.post(KestruneIntentNavigation::Section{Section::collections}, identifier(1));
    // A clear names the request it means. The second post has replaced the first, so the older id
    // no longer matches what is held and nothing may be removed.
    intents_.clearRequest(older.id);
    QCoreApplication::processEvents();
    EXPECT_EQ(intents_.request(), newer);

    activate(1);
    // The older request asked for another section, so this also shows which of the two was
    // applied.
    EXPECT_EQ(model(1)->selectedSection(), WindowSection::Collections);
    EXPECT_FALSE(intents_.request().has_value());
}

TEST_F(TwoWindows, ASectionChosenByHandInEitherWindowCancelsAPendingRequest) {
    signInBoth();
    intents_.post(KestruneIntentNavigation::Section{Section::collections}, identifier(1));
    // The click is in window 0 although the request is meant for window 1: a choice by hand counts
    // for the whole program.
    clickSection(0, QStringLiteral("vessa"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model(0)->selectedSection() == WindowSection::Vessa; }, hangGuardMs));
    EXPECT_FALSE(intents_.request().has_value());

    activate(1);
    EXPECT_EQ(model(1)->selectedSection(), WindowSection::Photos);
    // Still 0, so becoming active brought nothing to apply.
    EXPECT_EQ(revision(1), 0);
}

TEST_F(TwoWindows, ASectionRequestWhileNotConnectedSwitchesTheSectionAndStaysPending) {
    // signInBoth() is left out on purpose here: without a session a request may switch the section
    // but is not finished.
    const auto request = intents_.post(KestruneIntentNavigation::Section{Section::collections});
    QQuickItem* collections = findNamedItem(application_.window(0)->contentItem(), QStringLiteral("section.collections"));
    ASSERT_NE(collections, nullptr);
    // Looks at the item on screen and not only at the model, so the QML side has to follow too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return collections->isVisible(); }, hangGuardMs));
    EXPECT_EQ(intents_.request(), request);
    // A switch without a session does not count as a presentation, so the revision does not move.
    EXPECT_EQ(revision(0), 0);

    // Still pending, so the next window to become active switches too.
    activate(1);
    EXPECT_EQ(model(1)->selectedSection(), WindowSection::Collections);
    EXPECT_EQ(intents_.request(), request);
}

}  // namespace
