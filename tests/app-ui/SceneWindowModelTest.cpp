// The root view's operations on a real window model, without QML: navigation requests, the
// window's phase, files handed over and the appearance line.
#include "restoration/SceneSnapshotStore.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "support/HangGuard.hpp"
#include "support/TemporaryDirectory.hpp"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace kestrune;
using kestrune::testing::TemporaryDirectory;
using Phase = SceneWindowModel::ScenePhase;
using Section = RestorationSection;
using WindowSection = SceneWindowModel::Section;

namespace {

const std::string windowID = "7C1F0E2A-58B3-4D6E-9A40-B2C31D5E8F07";
const std::string account = "account-a";

// Visibility is decided before activity: a minimized or hidden window is in the background even
// when it is flagged active. For the other visibilities listed, the active flag alone picks
// between active and inactive.
TEST(SceneWindowModelPhase, FollowsTheWindowsActivityAndVisibility) {
    const struct {
        bool active;
        QWindow::Visibility visibility;
        Phase expected;
    } cases[] = {
        {true, QWindow::Windowed, Phase::active},       {true, QWindow::Maximized, Phase::active},
        {true, QWindow::FullScreen, Phase::active},     {false, QWindow::Windowed, Phase::inactive},
        {false, QWindow::Maximized, Phase::inactive},   {false, QWindow::AutomaticVisibility, Phase::inactive},
        {false, QWindow::Minimized, Phase::background}, {true, QWindow::Minimized, Phase::background},
        {false, QWindow::Hidden, Phase::background},    {true, QWindow::Hidden, Phase::background},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SceneWindowModel::scenePhaseOf(c.active, c.visibility), c.expected)
            << "active " << c.active << ", visibility " << int(c.visibility);
    }
}

// The page whose shortcuts the window hears: none under a viewer or the sign-in sheet; in
// Collections the page on top of the path, and the list (or the way to connect) while signed out.
TEST(SceneWindowModelFrontPage, IsThePageOnTopWithNothingOverIt) {
    using Route = CollectionRoute;
    // The Vessa and Photos rows get this path as well, to show that a collection path has no say
    // outside Collections.
    const std::vector<Route> album = {Route::personalAlbum("a1")};
    // The last element of path is the page on top, so {album a1, people} gives People. A viewer or
    // the sign-in sheet gives NoPage whatever lies below it, and a lost connection hides a kept
    // path behind the list.
    const struct {
        const char* name;
        WindowSection section;
        bool viewer;
        bool signIn;
        bool connected;
        std::vector<Route> path;
        PageKeys::Page expected;
    } cases[] = {
        {"Vessa", WindowSection::Vessa, false, false, true, album, PageKeys::Vessa},
        {"Photos", WindowSection::Photos, false, false, true, album, PageKeys::Photos},
        {"Photos signed out", WindowSection::Photos, false, false, false, {}, PageKeys::Photos},
        {"a viewer over Photos", WindowSection::Photos, true, false, true, {}, PageKeys::NoPage},
        {"the sign-in sheet", WindowSection::Photos, false, true, false, {}, PageKeys::NoPage},
        {"the list", WindowSection::Collections, false, false, true, {}, PageKeys::CollectionsList},
        {"a personal album", WindowSection::Collections, false, false, true, album, PageKeys::Album},
        {"a shared album", WindowSection::Collections, false, false, true, {Route::sharedAlbum("g")}, PageKeys::Album},
        {"a viewer over an album", WindowSection::Collections, true, false, true, album, PageKeys::NoPage},
        {"People over an album", WindowSection::Collections, false, false, true, {Route::personalAlbum("a1"), Route::people()},
         PageKeys::People},
        {"the map", WindowSection::Collections, false, false, true, {Route::map()}, PageKeys::Map},
        {"recent uploads", WindowSection::Collections, false, false, true, {Route::recent()}, PageKeys::RecentUploads},
        {"created links", WindowSection::Collections, false, false, true, {Route::links()}, PageKeys::CreatedLinks},
        {"an album kept while signed out", WindowSection::Collections, false, false, false, album,
         PageKeys::CollectionsList},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SceneWindowModel::frontPageOf(row.section, row.viewer, row.signIn, row.connected, row.path), row.expected);
    }
}

// Each expected snapshot is a copy of the starting one with just the permitted removals, so
// comparing whole snapshots also catches a change to a field that should have been left alone.
TEST(SceneWindowModelIntentSnapshot, OpensTheSectionAtItsTopAndKeepsEverythingElse) {
    SceneSnapshot before = SceneSnapshot::initial(account, Section::photos);
    // Two entries in each map, so that clearing a whole map instead of erasing one key would show.
    before.viewedItems = {{"photos", "item-1"}, {"album:p:7", "item-2"}};
    before.drafts = {{"album.open", "Trip"}, {"album.rename", "Old"}};
    before.collectionPath = {CollectionRoute::personalAlbum("7"), CollectionRoute::map()};
    before.gridAnchors = {{"photos", "item-9"}};

    SceneSnapshot photos = before;
    // Only the viewer of the photo grid closes; the item viewed in album:p:7 and the grid anchor
    // stay.
    photos.viewedItems.erase("photos");
    SceneSnapshot collections = before;
    // Collections goes back to its list: both pages leave the path and the album.open draft goes,
    // while album.rename and the viewed items stay.
    collections.collectionPath.clear();
    collections.drafts.erase("album.open");

    const struct {
        Section section;
        SceneSnapshot expected;
    } cases[] = {{Section::photos, photos}, {Section::collections, collections}, {Section::vessa, before}};
    // A fresh copy for each row keeps one section's removals out of the next. The vessa row
    // expects no change at all.
    for (const auto& c : cases) {
        SceneSnapshot snapshot = before;
        SceneWindowModel::prepareIntentSnapshot(snapshot, c.section);
        EXPECT_EQ(snapshot, c.expected) << toString(c.section);
    }
}

// One window model over a temporary restoration folder and a mailbox of the test's own.
class SceneWindowModelRequests : public ::testing::Test {
protected:
    // Meets the two conditions a request waits for, an identifier and the active phase. The window
    // is still not connected to a library afterwards.
    void bindActive() {
        model_.adoptSceneIdentifier(QString::fromStdString(windowID));
        model_.setScenePhase(Phase::active);
    }
    // Signed in as `account`, with the window's snapshot belonging to it.
    void signIn() {
        // Both steps are needed: the session tells the model which account is connected, and
        // activate makes the snapshot that account's. Neither takes up a waiting request, so tests
        // call consumeIntentRequest afterwards.
        model_.setLibrarySession({true, account});
        model_.restoration()->restoration().activate(account);
    }
    // Reads through a new store over the folder the model was given, so it sees what was really
    // written and not the model's copy in memory. Empty when nothing is saved for this window and
    // account.
    std::optional<SceneSnapshot> savedAccountSnapshot() const {
        return SceneSnapshotStore(folder_ / "restoration").load(windowID, account);
    }
    const SceneSnapshot& snapshot() { return model_.restoration()->restoration().snapshot(); }
    qint64 revision() { return model_.restoration()->presentationRevision(); }
    // Runs the queued news of the mailbox.
    static void settle() { QCoreApplication::processEvents(); }

    // The order of these members matters: the model is built from the folder's path and the
    // mailbox's address, and being declared last it is destroyed before either of them.
    TemporaryDirectory folder_;
    KestruneIntentNavigation intents_;
    SceneWindowModel model_{folder_ / "restoration", &intents_};
};

// Walks one request through the conditions in turn: no identifier, then an identifier but the
// wrong phase, then active. The second half covers requests addressed to a particular window.
TEST_F(SceneWindowModelRequests, ARequestWaitsUntilTheWindowIsBoundActiveAndNamed) {
    // Posted before anything is known: nothing happens yet.
    const auto request = intents_.post(KestruneIntentNavigation::ExportedArchive{"/data/exports/a.vessa"});
    settle();
    EXPECT_EQ(model_.selectedSection(), WindowSection::Photos);

    model_.adoptSceneIdentifier(QString::fromStdString(windowID));
    model_.setScenePhase(Phase::inactive);
    model_.setScenePhase(Phase::background);
    // Named but not active is not enough, in either of the two other phases; the request must
    // still be in the mailbox, unchanged.
    settle();
    EXPECT_EQ(intents_.request(), request);
    EXPECT_TRUE(model_.openedPaths().isEmpty());

    // Becoming active takes it up.
    model_.setScenePhase(Phase::active);
    // No settle() is needed here: the change of phase takes the request up directly, whereas a
    // post is heard through the event queue.
    EXPECT_EQ(model_.selectedSection(), WindowSection::Vessa);
    EXPECT_EQ(model_.openedPaths(), QStringList{QStringLiteral("/data/exports/a.vessa")});
    EXPECT_FALSE(intents_.request().has_value());
    EXPECT_EQ(revision(), 0);  // an archive rebuilds nothing

    // Addressed to another window, a request is left alone even while this one is active.
    const auto other = intents_.post(KestruneIntentNavigation::Section{Section::collections}, "another window");
    settle();
    // It stays in the mailbox, so the window it names could still take it.
    EXPECT_EQ(intents_.request(), other);
    EXPECT_EQ(model_.selectedSection(), WindowSection::Vessa);
    // Addressed to this one, it is applied as soon as it changes.
    intents_.post(KestruneIntentNavigation::Section{Section::collections}, windowID);
    settle();
    EXPECT_EQ(model_.selectedSection(), WindowSection::Collections);
}

// A section request has two effects: showing the section, which needs no connection, and clearing
// that section's saved state, which does. The request leaves the mailbox only after the second.
TEST_F(SceneWindowModelRequests, SectionRequestsWaitForTheConnectionThenOpenTheSectionFresh) {
    bindActive();
    // Not connected: the section switches at once, and the request stays for later.
    const auto request = intents_.post(KestruneIntentNavigation::Section{Section::collections});
    settle();
    EXPECT_EQ(model_.selectedSection(), WindowSection::Collections);
    EXPECT_EQ(intents_.request(), request);
    // Nothing in the snapshot has been reset yet, so the revision must not move.
    EXPECT_EQ(revision(), 0);

    signIn();
    // Fills in state after signing in and before the request is consumed, so its removal below can
    // only come from the request. The viewed photo belongs to the other section and acts as the
    // control.
    model_.restoration()->restoration().update(account, [](SceneSnapshot& s) {
        s.collectionPath = {CollectionRoute::people()};
        s.drafts["album.open"] = "Trip";
        s.viewedItems["photos"] = "item-1";
    });
    // The section is already Collections from the first attempt; this call does the part that
    // waited.
    model_.consumeIntentRequest();
    EXPECT_FALSE(intents_.request().has_value());
    EXPECT_EQ(revision(), 1);
    EXPECT_TRUE(snapshot().collectionPath.empty());
    EXPECT_EQ(snapshot().drafts.count("album.open"), 0u);
    EXPECT_EQ(snapshot().viewedItems.at("photos"), "item-1");  // only the opened section's state goes
    // The reset must reach the disk as well, or the old path and draft would come back when the
    // window is restored.
    ASSERT_TRUE(savedAccountSnapshot());
    EXPECT_EQ(*savedAccountSnapshot(), snapshot());

    // Connected now, so a single post does everything at once: section, reset, revision from 1 to
    // 2, and an empty mailbox.
    intents_.post(KestruneIntentNavigation::Section{Section::photos});
    settle();
    EXPECT_EQ(model_.selectedSection(), WindowSection::Photos);
    EXPECT_EQ(snapshot().viewedItems.count("photos"), 0u);
    EXPECT_EQ(revision(), 2);
    EXPECT_FALSE(intents_.request().has_value());
}

// An album request carries the account it belongs to. Without a connection it shows Collections
// and waits; under another account it must not even switch the section; under its own account it
// opens the album.
TEST_F(SceneWindowModelRequests, AlbumRequestsOpenOnlyForTheSignedInAccount) {
    bindActive();
    const KestruneIntentNavigation::Album album{account, CollectionRoute::sharedAlbum("space-4")};

    // Not connected: Collections is shown, the request waits.
    const auto first = intents_.post(album);
    settle();
    EXPECT_EQ(model_.selectedSection(), WindowSection::Collections);
    EXPECT_EQ(intents_.request(), first);

    // Connected as someone else: nothing changes at all.
    model_.selectSection(WindowSection::Vessa);  // a choice by hand also cleared the request
    EXPECT_FALSE(intents_.request().has_value());
    // Connected, but the album belongs to account-a. Vessa was chosen just before so that a wrong
    // switch to Collections would be visible.
    model_.setLibrarySession({true, "account-b"});
    const auto second = intents_.post(album);
    settle();
    EXPECT_EQ(model_.selectedSection(), WindowSection::Vessa);
    EXPECT_EQ(intents_.request(), second);
    EXPECT_EQ(revision(), 0);

    // The right account: Collections at that album, the revision moves and the request is done.
    signIn();
    // The second request has waited through the change of account and is applied now: the path
    // becomes exactly the one shared album, and the revision goes from 0 to 1.
    model_.consumeIntentRequest();
    EXPECT_EQ(model_.selectedSection(), WindowSection::Collections);
    EXPECT_EQ(snapshot().collectionPath, std::vector{CollectionRoute::sharedAlbum("space-4")});
    EXPECT_EQ(revision(), 1);
    EXPECT_FALSE(intents_.request().has_value());
    ASSERT_TRUE(savedAccountSnapshot());
    EXPECT_EQ(savedAccountSnapshot()->collectionPath, snapshot().collectionPath);
}

// The window never connects here, so the first request stays in the mailbox after switching the
// section. That leaves it available to be set a second time.
TEST_F(SceneWindowModelRequests, OnlyAChangedRequestIsNews) {
    bindActive();
    const auto request = intents_.post(KestruneIntentNavigation::Section{Section::collections});
    settle();
    ASSERT_EQ(model_.selectedSection(), WindowSection::Collections);
    // The user moves on while the request still waits; the same request set again is no change.
    model_.restoration()->restoration().select(Section::vessa);
    // Selected through the restoration object above, because selectSection would have cleared the
    // waiting request. Were this repeat treated as news, the section would jump back to
    // Collections.
    intents_.setRequest(request);
    settle();
    EXPECT_EQ(model_.selectedSection(), WindowSection::Vessa);
    // An equal target posted again is a new request (a new id), and it is applied.
    intents_.post(KestruneIntentNavigation::Section{Section::collections});
    settle();
    EXPECT_EQ(model_.selectedSection(), WindowSection::Collections);
}

TEST_F(SceneWindowModelRequests, OnlyAbsoluteLocalFilesAreTakenFromOutside) {
    // Refused in turn: a web address, a file on a named host, a path without a scheme, an empty
    // URL, and a file URL whose path is relative.
    for (const QUrl& refused :
         {QUrl(QStringLiteral("https://example.com/a.vessa")), QUrl(QStringLiteral("file://server/share/a.vessa")),
          QUrl(QStringLiteral("a.vessa")), QUrl(), QUrl::fromLocalFile(QStringLiteral("relative/a.vessa"))}) {
        EXPECT_FALSE(model_.openExternalURL(refused)) << refused.toString().toStdString();
    }
    // A refusal leaves no trace: neither the section nor the list of opened paths changes.
    EXPECT_EQ(model_.selectedSection(), WindowSection::Photos);
    EXPECT_TRUE(model_.openedPaths().isEmpty());

    // fromLocalFile keeps the # as part of the name, where parsing a string would start a fragment
    // there. The path is cleaned on the way in: /data/in/../a b#1.vessa becomes /data/a b#1.vessa.
    EXPECT_TRUE(model_.openExternalURL(QUrl::fromLocalFile(QStringLiteral("/data/in/../a b#1.vessa"))));
    // The doubled slash is reduced to one, and the second path equals the one already opened once
    // that was cleaned, so it is not listed again. Two entries remain, in order of first arrival.
    model_.openPaths({QStringLiteral("//data/c.mov"), QStringLiteral("/data/a b#1.vessa")});
    EXPECT_EQ(model_.selectedSection(), WindowSection::Vessa);
    EXPECT_EQ(model_.openedPaths(), (QStringList{QStringLiteral("/data/a b#1.vessa"), QStringLiteral("/data/c.mov")}));
}

TEST(SceneWindowModelAppearance, EachShowingOfTheWindowLogsTheAppearanceLine) {
    TemporaryDirectory folder;
    KestruneIntentNavigation intents;
    std::vector<std::string> lines;
    // The clock always returns the same time point, so each line reports 0 elapsed and can be
    // compared as exact text. The view is copied into a string because it need not outlive the
    // call.
    StartupLog log([] { return StartupLog::TimePoint{}; }, [&](std::string_view line) { lines.emplace_back(line); });
    SceneWindowModel model(folder / "restoration", &intents, &log);
    QWindow window;
    model.attachWindow(window);
    // Attaching a window that has not been shown counts as background and logs nothing; only
    // showing it does.
    EXPECT_EQ(model.scenePhase(), Phase::background);
    EXPECT_TRUE(lines.empty());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kestrune::testing::kHangGuardMs));
    // Whether the new window also gets the focus depends on the desktop, so active and inactive
    // are both accepted.
    EXPECT_NE(model.scenePhase(), Phase::background);
    window.hide();
    EXPECT_EQ(model.scenePhase(), Phase::background);
    window.show();
    const std::string appeared = StartupLog::formatLine(0, startup_milestone::windowAppeared) + "\n";
    // Two showings, two equal lines: the hide in between adds none, and the second show is not
    // skipped as a repeat.
    EXPECT_EQ(lines, (std::vector<std::string>(2, appeared)));
}

}  // namespace

namespace {

// A request for an account that signs in only later opens its album while it is fresh, and never
// once it has waited ten minutes.
TEST(SceneWindowModelRequestExpiry, AnAlbumRequestOpensOnlyWithinTenMinutes) {
    using namespace std::chrono_literals;
    // One case on each side of the ten-minute limit; the exact boundary is not tested.
    const struct {
        std::chrono::minutes signInAfter;
        bool opens;
    } cases[] = {{9min, true}, {11min, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signInAfter.count());
        TemporaryDirectory folder;
        // Given to the mailbox, so the test moves time by hand and the age of a request does not
        // depend on how long the run takes.
        ManualClock clock;
        KestruneIntentNavigation intents(clock);
        SceneWindowModel model(folder / "restoration", &intents);
        model.adoptSceneIdentifier(QString::fromStdString(windowID));
        model.setScenePhase(Phase::active);
        // Connecting as another account first makes the album request wait without switching the
        // section, so the check on Collections below tells the two cases apart.
        model.setLibrarySession({true, "account-b"});

        intents.post(KestruneIntentNavigation::Album{account, CollectionRoute::personalAlbum("7")});
        QCoreApplication::processEvents();
        ASSERT_TRUE(intents.request()) << "another account is signed in: it waits";

        clock.advance(c.signInAfter);
        // The same steps as the fixture's signIn, followed by the explicit call that looks at the
        // waiting request again.
        model.setLibrarySession({true, account});
        model.restoration()->restoration().activate(account);
        model.consumeIntentRequest();
        const auto& snapshot = model.restoration()->restoration().snapshot();
        EXPECT_EQ(model.selectedSection() == WindowSection::Collections, c.opens);
        // After 9 minutes the path holds album 7 and the revision is 1. After 11 minutes the path
        // is empty, the revision is 0 and the section has not moved to Collections.
        EXPECT_EQ(snapshot.collectionPath, c.opens ? std::vector{CollectionRoute::personalAlbum("7")}
                                                   : std::vector<CollectionRoute>{});
        EXPECT_EQ(model.restoration()->presentationRevision(), c.opens ? 1 : 0);
        // An expired request is removed as well as ignored, so it cannot be taken up by a later
        // attempt.
        EXPECT_FALSE(intents.request()) << "applied or dropped, the mailbox is empty";
    }
}

}  // namespace
