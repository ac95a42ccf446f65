// The album chooser the desktop's Open Album brings up: its model against the test server on a
// clock the test moves, and a real window driven by keys and clicks.
#include "app-ui/ProgramWindow.hpp"
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneAlbumKey.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/KestruneAlbumChooserModel.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/ManualStepScheduler.hpp"
#include "support/ui/ItemModelChecks.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>

namespace kestrune {
namespace {

using namespace kestrune::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Method = KestruneIntentService::Method;

// Tests choosing an album at two levels: the chooser model alone, with its typing pause on a
// hand-moved scheduler, and the program's window under keys and clicks. The fixture gives one
// account two personal albums and a space, and builds an intent service over them. A presented
// chooser loads albums through that service, narrows them by text, and turns a choice into a
// request in intents_, which the program's window takes up to open the album. A session has to be
// saved before the chooser is presented, or it reports an error instead of albums. Answers need
// the event loop and the clock to move, hence the waitAdvancing() calls.
class AlbumChooserFixture : public ShareModelFixture {
protected:
    AlbumChooserFixture() {
        // The members below are built before this body runs, so library_ receives its path first
        // and the folder follows here.
        fs::create_directories(roots.root() / "library");
        libraries.library("acct-1").addPersonalAlbum("p-1", "Holiday");
        // The tags are part of the name and must come through the model unchanged.
        libraries.library("acct-1").addPersonalAlbum("p-2", "Work <b>bold</b>");
        libraries.addSpace("acct-1", "s-1", "Trip", "owner");
    }

    static QStringList names(const KestruneAlbumChooserModel& chooser) {
        QStringList list;
        for (int row = 0; row < chooser.rowCount(); ++row) {
            // Reads through data() and the role, the way a view does, so the order checked is the
            // order of the rows.
            list.append(chooser.data(chooser.index(row), KestruneAlbumChooserModel::NameRole).toString());
        }
        return list;
    }
    // Counts since the server started, so tests compare with an earlier count, not with a fixed
    // number.
    std::size_t bootstrapRequests() {
        const auto log = server.http().requests();
        return static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [](const TestRequest& r) { return r.path == "/api/library/bootstrap"; }));
    }

    // The service's lambda reads this at the time of the call, so a test can change it between two
    // presentations.
    bool locked_ = false;
    KestruneIntentNavigation intents_{clock};
    KestruneLivePhotoContext context_{clock};
    FolderPhotoLibrary library_{roots.root() / "library"};
    // Last, as it works with the members above: it is built after them and destroyed before them.
    KestruneIntentService service_{{services, [this]() -> PhotoLibrary& { return library_; },
                                    [this] { return locked_; }, intents_, context_, roots.root() / "exports"}};
};

using AlbumChooser = AlbumChooserFixture;

TEST_F(AlbumChooser, OpensOnTheSuggestionsAndLooksUpOnlyTheNewestTextOnceTypingPauses) {
    saveSession("acct-1");
    // Moves the typing pause by hand, apart from the fixture's clock. It is declared before the
    // chooser that uses it and so outlives it.
    ManualStepScheduler steps;
    KestruneAlbumChooserModel chooser(steps);
    ItemModelChecks checks;
    checks.watch({&chooser});
    chooser.present(service_);
    EXPECT_TRUE(chooser.presented());
    // present() turns busy before it returns, so the wait below cannot pass before the load has
    // begun.
    EXPECT_TRUE(chooser.busy());
    ASSERT_TRUE(waitAdvancing([&] { return !chooser.busy(); }));
    EXPECT_EQ(names(chooser), (QStringList{QStringLiteral("Holiday"), QStringLiteral("Work <b>bold</b>"), QStringLiteral("Trip")}));
    EXPECT_EQ(chooser.data(chooser.index(2), KestruneAlbumChooserModel::KindRole).toString(), QStringLiteral("Shared Album"));
    EXPECT_EQ(chooser.data(chooser.index(0), KestruneAlbumChooserModel::KindRole).toString(), QStringLiteral("Personal Album"));
    EXPECT_EQ(chooser.currentIndex(), 0);

    // Keystrokes within the pause ask nothing of the server.
    const auto loads = bootstrapRequests();
    chooser.setSearchText(QStringLiteral("w"));
    steps.advance(KestruneAlbumChooserModel::searchPause - 1ms);
    chooser.setSearchText(QStringLiteral("wo"));
    // The new text restarted the pause. Nearly two pauses have gone by since "w", yet "wo" is
    // still one millisecond short of its own.
    steps.advance(KestruneAlbumChooserModel::searchPause - 1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(bootstrapRequests(), loads);

    // The older text's answer, held on the server, arrives after the newer one's and is dropped.
    auto gate = std::make_shared<TestGate>();
    // One hold is scripted, and the lookup for "wo" runs into it; the next request is answered as
    // usual and can overtake it.
    server.http().script("GET", "/api/library/bootstrap", {TestFault::hold(gate)});
    // The missing millisecond: the pause for "wo" ends and its lookup goes out.
    steps.advance(1ms);
    ASSERT_TRUE(waitAdvancing([&] { return bootstrapRequests() == loads + 1; }));
    // Lookup ignores surrounding spaces and case, so this finds "Trip".
    chooser.setSearchText(QStringLiteral(" TRI "));
    steps.advance(KestruneAlbumChooserModel::searchPause);
    ASSERT_TRUE(waitAdvancing([&] { return !chooser.busy(); }));
    EXPECT_EQ(names(chooser), QStringList{QStringLiteral("Trip")});
    gate->release();
    // busy() is already false since the newer answer, so the wait is for the service's running
    // calls: the old one must have ended before the rows are checked again.
    ASSERT_TRUE(waitAdvancing([&] { return service_.runningCalls() == 0; }));
    EXPECT_EQ(names(chooser), QStringList{QStringLiteral("Trip")});

    // Nothing found; an empty field brings the suggestions back.
    chooser.setSearchText(QStringLiteral("zebra"));
    steps.advance(KestruneAlbumChooserModel::searchPause);
    ASSERT_TRUE(waitAdvancing([&] { return !chooser.busy(); }));
    EXPECT_EQ(chooser.rowCount(), 0);
    // With no rows there is no current one, and -1 says so.
    EXPECT_EQ(chooser.currentIndex(), -1);
    EXPECT_EQ(chooser.emptyText(), QStringLiteral("No albums"));
    chooser.setSearchText(QString());
    steps.advance(KestruneAlbumChooserModel::searchPause);
    ASSERT_TRUE(waitAdvancing([&] { return !chooser.busy(); }));
    EXPECT_EQ(chooser.rowCount(), 3);
    EXPECT_TRUE(chooser.emptyText().isEmpty());
}

TEST_F(AlbumChooser, ChoosingOpensTheAlbumAndCancellingOpensNothing) {
    saveSession("acct-1");
    ManualStepScheduler steps;
    KestruneAlbumChooserModel chooser(steps);
    ItemModelChecks checks;
    checks.watch({&chooser});
    chooser.present(service_);
    ASSERT_TRUE(waitAdvancing([&] { return !chooser.busy(); }));
    // Moves stop at the ends of the three rows: 0 + 1 is 1, 1 + 5 is held at 2, and 2 - 9 is held
    // at 0.
    chooser.moveCurrent(1);
    chooser.moveCurrent(5);
    EXPECT_EQ(chooser.currentIndex(), 2);
    chooser.moveCurrent(-9);
    EXPECT_EQ(chooser.currentIndex(), 0);

    // A text waiting for its pause goes with the chooser.
    chooser.setSearchText(QStringLiteral("hol"));
    const auto loads = bootstrapRequests();
    chooser.cancel();
    EXPECT_FALSE(chooser.presented());
    // Time and events move on before the count is taken, so a lookup that outlived cancel() would
    // show as an extra request.
    steps.advance(1s);
    settle();
    EXPECT_EQ(bootstrapRequests(), loads);
    EXPECT_EQ(intents_.request(), std::nullopt);
    // The row number is valid, but the chooser is closed, so the choice must be ignored.
    chooser.choose(0);
    settle();
    EXPECT_EQ(intents_.request(), std::nullopt);

    // Opened again: from the start.
    chooser.present(service_);
    EXPECT_TRUE(chooser.searchText().isEmpty());
    ASSERT_TRUE(waitAdvancing([&] { return !chooser.busy(); }));
    // Row 7 of three does not exist: nothing is chosen and the chooser stays open.
    chooser.choose(7);
    EXPECT_TRUE(chooser.presented());
    chooser.setCurrentIndex(2);
    chooser.chooseCurrent();
    EXPECT_FALSE(chooser.presented());
    // The chooser closes at once while the request comes later through the service, so it has to
    // be waited for.
    ASSERT_TRUE(waitAdvancing([&] { return intents_.request().has_value(); }));
    EXPECT_EQ(intents_.request()->target,
              KestruneIntentNavigation::Target(KestruneIntentNavigation::Album{"acct-1", CollectionRoute::sharedAlbum("s-1")}));
}

TEST_F(AlbumChooser, ShowsWhyNoAlbumsCanBeListed) {
    ManualStepScheduler steps;
    KestruneAlbumChooserModel chooser(steps);
    ItemModelChecks checks;
    checks.watch({&chooser});
    // The order matters: a session saved for one row stays for those after it, so the signed-out
    // case comes first.
    const struct {
        const char* what;
        bool signedIn;
        bool locked;
        QString error;
    } rows[] = {
        {"signed out", false, false, QStringLiteral("Open Kestrune and sign in to access your albums.")},
        {"locked", true, true, QStringLiteral("Unlock your device to access Kestrune albums.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.signedIn) saveSession("acct-1");
        locked_ = row.locked;
        chooser.present(service_);
        ASSERT_TRUE(waitAdvancing([&] { return !chooser.busy(); }));
        EXPECT_EQ(chooser.errorText(), row.error);
        EXPECT_EQ(chooser.rowCount(), 0);
        // The error stands alone; "No albums" beside it would claim that the list had been read.
        EXPECT_TRUE(chooser.emptyText().isEmpty());
        // Closes the chooser so that the next case presents the same model afresh.
        chooser.cancel();
    }
}

// The program's window, chooser included, with the test server's account signed in.
class AlbumChooserWindow : public AlbumChooserFixture {
protected:
    void SetUp() override {
        saveSession("acct-1");
        // open() asserts inside itself, which ends just that call; the wrapper ends the set-up
        // too, before the window is used.
        ASSERT_NO_FATAL_FAILURE(program_.open({roots.root() / "SceneWindows.json", roots.root() / "restoration",
                                               &intents_, &log_, &library_, &services},
                                              service_));
        window_ = program_.window();
        application_ = &program_.application();
        window_->requestActivate();
        // Key events need an active window, and the albums need the signed-in connection, so both
        // must be there before a test starts.
        ASSERT_TRUE(waitAdvancing([&] {
            return window_->isActive() && application_->model(0)->shareModel()->isConnected();
        }));
    }

    QQuickItem* find(const QString& name) const { return program_.find(name); }
    bool chooserShown() const {
        QQuickItem* list = find(QStringLiteral("albumChooser.list"));
        return list && list->isVisible();
    }
    void chooseAlbum() {
        bool answered = false;
        // Goes in by the service, as the desktop's call does. The answer comes while the chooser
        // is up, not after a choice, so the wait asks for the answer, the list and the end of
        // loading together.
        service_.perform(Method::chooseAlbum, {}, [&answered](const KestruneIntentService::Outcome& outcome) {
            EXPECT_TRUE(outcome.errorName.isEmpty()) << outcome.message.toStdString();
            answered = true;
        });
        ASSERT_TRUE(waitAdvancing([&] { return answered && chooserShown() && !chooser().busy(); }));
    }
    KestruneAlbumChooserModel& chooser() const { return *application_->albumChooser(0); }
    std::vector<CollectionRoute> collectionPath() const {
        // Taken from the first window's restoration snapshot, so the tests see the path that the
        // program records for itself.
        return application_->model(0)->restoration()->restoration().snapshot().collectionPath;
    }

    StartupLog log_{[] { return StartupLog::TimePoint{}; }, [](std::string_view) {}};
    // After log_, whose address it is given, so that it is destroyed first. The two pointers below
    // are borrowed from it and are set in SetUp().
    ProgramWindow program_;
    KestruneApplication* application_ = nullptr;
    QQuickWindow* window_ = nullptr;
};

TEST_F(AlbumChooserWindow, TypingAndEnterOpenTheAlbumInCollections) {
    ASSERT_NO_FATAL_FAILURE(chooseAlbum());
    QQuickItem* list = find(QStringLiteral("albumChooser.list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->property("count").toInt(), 3);
    // A name the server chose is shown as it is, never as markup.
    QQuickItem* bold = find(QStringLiteral("albumChooser.row.1"));
    ASSERT_NE(bold, nullptr);
    // Saving an image does not create folders, so the path has to exist first.
    QDir().mkpath(screenshotDirectory());
    window_->grabWindow().save(screenshotDirectory() + QStringLiteral("/album-chooser.png"));

    QQuickItem* search = find(QStringLiteral("albumChooser.search"));
    ASSERT_NE(search, nullptr);
    // Typed keys go to the item that has the focus, so the letters must wait until the search
    // field has it.
    ASSERT_TRUE(waitFor([&] { return search->hasActiveFocus(); }));
    for (const char letter : {'w', 'o', 'r'}) QTest::keyClick(window_, letter);
    // The text changes before its lookup has run, while the three suggestions are still listed.
    // The single row shows that the answer is in: "wor" matches "Work <b>bold</b>" alone.
    ASSERT_TRUE(waitAdvancing([&] { return chooser().searchText() == QStringLiteral("wor") && !chooser().busy() &&
                                           chooser().rowCount() == 1; }));
    window_->grabWindow().save(screenshotDirectory() + QStringLiteral("/album-chooser-search.png"));
    QTest::keyClick(window_, Qt::Key_Return);
    ASSERT_TRUE(waitAdvancing([&] { return !collectionPath().empty(); }));
    EXPECT_EQ(collectionPath(), std::vector<CollectionRoute>{CollectionRoute::personalAlbum("p-2")});
    EXPECT_EQ(application_->model(0)->selectedSection(), SceneWindowModel::Section::Collections);
    EXPECT_FALSE(chooserShown());
    // The window has taken the request up; in the model tests, which have no window, it stays in
    // place.
    EXPECT_EQ(intents_.request(), std::nullopt);
}

TEST_F(AlbumChooserWindow, ADoubleClickOpensTheAlbumAndEscapeCancels) {
    ASSERT_NO_FATAL_FAILURE(chooseAlbum());
    QTest::keyClick(window_, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !chooserShown() && !chooser().presented(); }));
    // A request made in spite of Escape would arrive late, so events settle before its absence is
    // checked.
    settle();
    EXPECT_EQ(intents_.request(), std::nullopt);
    EXPECT_TRUE(collectionPath().empty());

    ASSERT_NO_FATAL_FAILURE(chooseAlbum());
    QQuickItem* row = find(QStringLiteral("albumChooser.row.2"));
    ASSERT_NE(row, nullptr);
    // The event is sent to the window, so the row's centre is mapped from the row's own
    // coordinates to the scene's.
    const QPoint centre = row->mapToScene(row->boundingRect().center()).toPoint();
    QTest::mouseDClick(window_, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(waitAdvancing([&] { return !collectionPath().empty(); }));
    // Row 2 is the space "Trip", listed after the two personal albums, hence a shared album route
    // with the space's identifier.
    EXPECT_EQ(collectionPath(), std::vector<CollectionRoute>{CollectionRoute::sharedAlbum("s-1")});
    EXPECT_FALSE(chooserShown());
}

}  // namespace
}  // namespace kestrune
