// The intents other programs call: album lookups and open-album against the test server with two
// accounts, and the export of the shown Live Photo into the private exports folder.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneAlbumKey.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/ui/InstanceChannel.hpp"
#include "app/ui/KestruneIntentCommand.hpp"
#include "app/ui/KestruneIntentExport.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/ArchiveFixtures.hpp"
#include "support/FileModes.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/ui/PictureFixtures.hpp"
#include "support/ui/PrivateSessionBus.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <regex>

namespace kestrune {
namespace {

using namespace kestrune::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Method = KestruneIntentService::Method;
using Outcome = KestruneIntentService::Outcome;

// Sets up two accounts with albums and spaces on the test server, a photo library on disk, and a
// service wired to both through members a test can steer: the lock flag, the lock hook, the
// library hook and the clock. Tests start calls with call() and then look at the outcome, the
// pending navigation request and the exports folder.
class IntentService : public ShareModelFixture {
protected:
    // The seed data is chosen to be confusable. Both accounts own a "p-1", so an album id alone
    // does not tell whose album is meant. "s-2" is a space of kind "files", which album lookups
    // must leave out, while "s-3" has its kind in capitals and must still be listed.
    IntentService() {
        fs::create_directories(roots.root() / "library");
        libraries.library("acct-1").addPersonalAlbum("p-1", "Holiday");
        libraries.library("acct-1").addPersonalAlbum("p-2", "Work");
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        libraries.addSpace("acct-1", "s-2", "Papers", "owner", "files");
        libraries.addSpace("acct-1", "s-3", "Trip", "editor", "ALBUM");
        libraries.library("acct-2").addPersonalAlbum("p-1", "Bo's");
    }

    Outcome call(Method method, KestruneIntentService::Arguments arguments = {}) {
        std::optional<Outcome> outcome;
        service.perform(method, arguments, [&outcome](const Outcome& answer) { outcome = answer; });
        EXPECT_TRUE(waitAdvancing([&] { return outcome.has_value(); }));
        return outcome.value_or(Outcome{QStringLiteral("no answer"), {}, {}});
    }

    // The rows of a lookup travel as the first value. Reading it with value(0) gives an empty list
    // when an outcome has no values, where indexing would be out of range.
    static QList<QStringList> rowsOf(const Outcome& outcome) {
        return outcome.values.value(0).value<QList<QStringList>>();
    }
    static QString albumID(const std::string& account, bool shared, const std::string& album) {
        return QString::fromStdString(KestruneAlbumKey{account, shared, album}.identifier());
    }

    // Taken before and after a call, the two counts show whether the service contacted the server
    // at all.
    std::size_t requestCount() { return server.http().requests().size(); }

    // A Live Photo whose photo has this name in the library.
    std::string addLivePhoto(const std::string& photoName) {
        // Each photo gets a folder of its own because the source files have fixed names; a second
        // photo would otherwise overwrite the first. Only the resource's file name carries
        // photoName.
        const fs::path folder = roots.root() / "camera" / Uuid::random().toString();
        fs::create_directories(folder);
        // The same identifier goes into the picture and the movie, which is what marks the two as
        // halves of one Live Photo.
        const std::string id = Uuid::random().toString();
        writeFile(folder / "source.JPG", jpegPicture(quarteredPicture(QSize(64, 48)), 1, id));
        writeFile(folder / "source.MOV", livePhotoMovie(id, std::nullopt, 64 * 1024));
        AssetCreationRequest request;
        request.creationDate = Date{1622541600};
        request.resources = {
            {AssetResourceType::photo, folder / "source.JPG", photoName, "public.jpeg"},
            {AssetResourceType::pairedVideo, folder / "source.MOV", "IMG_0001.MOV", "com.apple.quicktime-movie"}};
        return folderLibrary.createAsset(request);
    }
    // Plays the part of a window that has the photo selected: the entity goes straight into the
    // context under the given scene, with no window or page involved.
    void show(const std::string& id, const std::string& name, const std::string& scene = "scene-A") {
        context.update(KestruneLivePhotoEntity{id, name, Date{1622541600}}, scene);
    }
    // Must stay the same path as the one handed to the service below, since the tests inspect this
    // folder to see what an export left behind.
    fs::path exports() const { return roots.root() / "data" / "Kestrune" / "IntentExports"; }

    FolderPhotoLibrary folderLibrary{roots.root() / "library"};
    // The service is given this wrapper, while addLivePhoto writes to folderLibrary directly. A
    // beforeWrite hook can therefore disturb an export without touching the set-up of the photo.
    HookedPhotoLibrary library{folderLibrary};
    // The lock is a D-Bus read that may take a second: never on the main thread.
    bool readLock() {
        // Counted here and compared with zero by the tests at their end, so a read on the wrong
        // thread does not interrupt the call being tested.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++lockReadsOnTheMainThread;
        // The number comes from the atomic increment itself, so reads on several threads at once
        // still get different numbers, starting at 1.
        const int read = ++lockReads;
        if (onLockRead) onLockRead(read);
        // Loaded after the hook has returned. A read held in the hook thus reports the lock as it
        // is when the read is let go, not as it was when it began.
        return locked.load();
    }

    // Atomic because the test's thread sets and inspects these while the lock is read on other
    // threads.
    std::atomic<bool> locked{false};
    std::atomic<int> lockReadsOnTheMainThread{0};
    std::atomic<int> lockReads{0};
    // Runs on the reading thread with the read's number; set before the calls start.
    std::function<void(int)> onLockRead;
    KestruneIntentNavigation intents{clock};
    KestruneLivePhotoContext context{clock};
    // Declared last so that it is destroyed first: it is built from the intents, the context and
    // lambdas that reach into this fixture, which all have to outlive it.
    KestruneIntentService service{{services, [this]() -> PhotoLibrary& { return library; },
                                   [this] { return readLock(); }, intents, context,
                                   roots.root() / "data" / "Kestrune" / "IntentExports"}};
};

TEST_F(IntentService, AlbumsArePersonalAlbumsThenPhotoSpacesInServerOrder) {
    saveSession("acct-1");
    // A search text of blanks only filters nothing, so the whole list comes back.
    const Outcome all = call(Method::findAlbums, {QStringLiteral("  "), {}});
    ASSERT_TRUE(all.errorName.isEmpty()) << all.message.toStdString();
    const QList<QStringList> expected{
        {albumID("acct-1", false, "p-1"), QStringLiteral("Holiday"), QStringLiteral("Personal Album")},
        {albumID("acct-1", false, "p-2"), QStringLiteral("Work"), QStringLiteral("Personal Album")},
        {albumID("acct-1", true, "s-1"), QStringLiteral("Photos"), QStringLiteral("Shared Album"), QString()},
        {albumID("acct-1", true, "s-3"), QStringLiteral("Trip"), QStringLiteral("Shared Album"), QString()},
    };
    const auto rows = rowsOf(all);
    // An assertion, not an expectation, because the loop and the later uses of rows[3] index by
    // this size.
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Only the first three cells are compared, as the date of a personal album is not set by
        // the test. The width of four is checked separately, and the date's form just below.
        EXPECT_EQ(rows[i].mid(0, 3), expected[i].mid(0, 3)) << i;
        EXPECT_EQ(rows[i].size(), 4) << i;
    }
    // A personal album's creation date, in UTC.
    EXPECT_THAT(rows[0][3].toStdString(), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"));
    // The search ignores case and accepts part of a title: "TRI" finds "Trip" and nothing else.
    EXPECT_EQ(rowsOf(call(Method::findAlbums, {QStringLiteral("TRI"), {}})), QList<QStringList>{rows[3]});
    // Three identifiers give two rows. The one for acct-2 is dropped without an error, although
    // acct-1 has a "p-1" too, and the repeated one is answered each time it is asked for.
    EXPECT_EQ(rowsOf(call(Method::albums, {{}, {albumID("acct-2", false, "p-1"), rows[1][0], rows[1][0]}})),
              (QList<QStringList>{rows[1], rows[1]}));

    // No identifiers: nothing is asked of the server.
    const auto before = requestCount();
    EXPECT_TRUE(rowsOf(call(Method::albums)).isEmpty());
    EXPECT_EQ(requestCount(), before);
}

TEST_F(IntentService, OpenAlbumAsksForTheAlbumOfTheSignedInAccountOnly) {
    saveSession("acct-1");
    ASSERT_TRUE(call(Method::openAlbum, {albumID("acct-1", true, "s-3"), {}}).errorName.isEmpty());
    const auto request = intents.request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target, KestruneIntentNavigation::Target(KestruneIntentNavigation::Album{
                                   "acct-1", CollectionRoute::sharedAlbum("s-3")}));
    // Opening an album is not tied to a window, unlike an export, whose request names the scene
    // that showed the photo.
    EXPECT_EQ(request->sceneID, std::nullopt);
    ASSERT_TRUE(call(Method::openAlbum, {albumID("acct-1", false, "p-2"), {}}).errorName.isEmpty());
    // The first request was not consumed, so this also shows that a newer request replaces a
    // pending one.
    EXPECT_EQ(intents.request()->target, KestruneIntentNavigation::Target(KestruneIntentNavigation::Album{
                                            "acct-1", CollectionRoute::personalAlbum("p-2")}));

    // Clears the request left by the successful calls; otherwise the check in the loop that
    // nothing was requested could not hold.
    intents.setRequest(std::nullopt);
    const struct {
        const char* what;
        QString id;
    } unavailable[] = {
        {"another account's album, though this account has one of that id", albumID("acct-2", false, "p-1")},
        {"an album deleted on the server", albumID("acct-1", false, "p-9")},
        {"a space of another kind", albumID("acct-1", true, "s-2")},
        {"not an identifier", QStringLiteral("v1.p-1")},
    };
    for (const auto& row : unavailable) {
        SCOPED_TRACE(row.what);
        // All four cases must give the same error and text, so a caller cannot tell a foreign
        // album from a deleted one or from a malformed identifier.
        const Outcome outcome = call(Method::openAlbum, {row.id, {}});
        EXPECT_EQ(outcome.errorName, KestruneIntentService::albumUnavailableError);
        EXPECT_EQ(outcome.message, QStringLiteral("This album is no longer available for the signed-in account."));
        EXPECT_EQ(intents.request(), std::nullopt);
    }
}

TEST_F(IntentService, ASignInMadeWhileTheAlbumsLoadIsCaught) {
    // Signed out.
    Outcome outcome = call(Method::openAlbum, {albumID("acct-1", false, "p-1"), {}});
    EXPECT_EQ(outcome.errorName, KestruneIntentService::signInRequiredError);
    EXPECT_EQ(outcome.message, QStringLiteral("Open Kestrune and sign in to access your albums."));

    // The other account signs in while the first one's albums are on their way.
    saveSession("acct-1");
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/bootstrap", {TestFault::hold(gate)});
    std::optional<Outcome> answer;
    service.perform(Method::openAlbum, {albumID("acct-1", false, "p-1"), {}},
                    [&answer](const Outcome& done) { answer = done; });
    // Waits until the server has logged the request, so the call has certainly started its load as
    // acct-1 before the session changes. Switching earlier would only test an ordinary call made
    // as acct-2.
    ASSERT_TRUE(waitAdvancing([&] {
        const auto log = server.http().requests();
        return std::any_of(log.begin(), log.end(), [](const TestRequest& r) { return r.path == "/api/library/bootstrap"; });
    }));
    // The switch has to come before the gate opens: the answer then arrives for an account that is
    // no longer the signed-in one.
    saveSession("acct-2");
    gate->release();
    ASSERT_TRUE(waitAdvancing([&] { return answer.has_value(); }));
    // The load itself succeeds and contains the album, so this error can only come from checking
    // the session again after the load.
    EXPECT_EQ(answer->errorName, KestruneIntentService::signInRequiredError);
    EXPECT_EQ(intents.request(), std::nullopt);
}

TEST_F(IntentService, WhileLockedEveryCallIsRefusedBeforeAnythingIsRead) {
    saveSession("acct-1");
    // The session, the photo and its selection are all in place, so the lock is what stands in the
    // way of these calls, not some missing piece.
    const std::string id = addLivePhoto("IMG_0001.JPG");
    show(id, "IMG_0001.JPG");
    locked = true;
    const auto before = requestCount();
    int choosers = 0;
    QObject::connect(&service, &KestruneIntentService::albumChooserRequested, [&choosers] { ++choosers; });
    for (Method method : {Method::openPhotos, Method::openCollections, Method::openAlbum, Method::chooseAlbum,
                          Method::exportLivePhoto,
                          Method::suggestedAlbums, Method::findAlbums, Method::albums, Method::suggestedLivePhotos,
                          Method::findLivePhotos, Method::livePhotos}) {
        SCOPED_TRACE(static_cast<int>(method));
        // One set of arguments serves every method. The refusal has to come before they are looked
        // at, so it does not matter that they suit only some of the methods.
        const Outcome outcome = call(method, {albumID("acct-1", false, "p-1"), {albumID("acct-1", false, "p-1")}});
        EXPECT_EQ(outcome.errorName, KestruneIntentService::unlockRequiredError);
        EXPECT_EQ(outcome.message, QStringLiteral("Unlock your device to access Kestrune albums."));
    }
    EXPECT_EQ(requestCount(), before);
    EXPECT_EQ(intents.request(), std::nullopt);
    EXPECT_EQ(choosers, 0);
    // A refused export does not even create its folder.
    EXPECT_FALSE(fs::exists(exports()));
    EXPECT_EQ(lockReadsOnTheMainThread, 0);
}

TEST_F(IntentService, TheExportWritesAPrivateVerifiedArchiveForTheWindowThatShowedIt) {
    const std::string id = addLivePhoto("My photo (1).jpg");
    show(id, "My photo (1).jpg");
    QStringList paths;
    // The same photo is exported twice to show that the second archive gets a name of its own and
    // leaves the first in place.
    for (int i = 0; i < 2; ++i) {
        const Outcome outcome = call(Method::exportLivePhoto);
        ASSERT_TRUE(outcome.errorName.isEmpty()) << outcome.message.toStdString();
        // A successful export answers with two values: the text for the user, then the path of the
        // archive.
        ASSERT_EQ(outcome.values.size(), 2);
        EXPECT_EQ(outcome.values[0].toString(), QStringLiteral("Created and verified the Vessa archive."));
        const fs::path file = outcome.values[1].toString().toStdString();
        paths.append(outcome.values[1].toString());
        EXPECT_EQ(file.parent_path(), exports());
        // The extension is dropped and each space or bracket becomes a hyphen, so "My photo
        // (1).jpg" turns into "My-photo--1-". Another hyphen and an upper-case UUID follow, which
        // gives the double hyphen after the 1.
        EXPECT_TRUE(std::regex_match(file.filename().string(),
                                     std::regex("My-photo--1--[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.vessa")))
            << file;
        EXPECT_EQ(modeOf(file), 0600);
        expectArchiveVerifies(file);
        const auto request = intents.request();
        ASSERT_TRUE(request);
        // Compared in each round with that round's file, so the second export must have replaced
        // the first one's request.
        EXPECT_EQ(request->target, KestruneIntentNavigation::Target(KestruneIntentNavigation::ExportedArchive{file}));
        EXPECT_EQ(request->sceneID, std::optional<std::string>("scene-A"));
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_EQ(lockReadsOnTheMainThread, 0);
    EXPECT_EQ(entryNames(exports()).size(), 2u);
    EXPECT_EQ(modeOf(exports()), 0700);

    // Asked by its identifier: only the shown one.
    EXPECT_EQ(call(Method::exportLivePhoto, {QStringLiteral("another"), {}}).errorName,
              KestruneIntentService::noCurrentLivePhotoError);
    // The creation date 1622541600 set by show() is 10:00 UTC on 1 June 2021, the text expected in
    // the last cell.
    EXPECT_EQ(rowsOf(call(Method::findLivePhotos, {QStringLiteral("my PHO"), {}})),
              (QList<QStringList>{{QString::fromStdString(id), QStringLiteral("My photo (1).jpg"),
                                   QStringLiteral("Live Photo"), QStringLiteral("2021-06-01T10:00:00Z")}}));
    // Five minutes on, it no longer counts.
    clock.advance(301s);
    const Outcome stale = call(Method::exportLivePhoto);
    EXPECT_EQ(stale.errorName, KestruneIntentService::noCurrentLivePhotoError);
    EXPECT_EQ(stale.message, QStringLiteral("Open Kestrune's Vessa tab and select the Live Photo you want to export."));
}

TEST_F(IntentService, EachExportFirstRemovesItsOwnExportsOlderThanAWeek) {
    fs::create_directories(exports());
    // Gives the folder the owner-only mode that the service's own exports folder has, whatever the
    // process's umask left on it.
    fs::permissions(exports(), fs::perms::owner_all, fs::perm_options::replace);
    // File times are compared with the real file clock, so the ages are set from it and not from
    // the fixture's clock.
    const auto now = fs::file_time_type::clock::now();
    const std::string uuid = Uuid::random().toString();
    // Removal needs both an export's exact name and an age above a week, that is 168 hours. The
    // first row has both at 192 hours. The second is too young at 144, and each of the others is
    // old enough but differs in its name, one only by its capital extension.
    const struct {
        std::string name;
        std::chrono::hours age;
        bool kept;
    } files[] = {
        {"IMG_0001-" + uuid + ".vessa", 24h * 8, false},
        {"IMG_0002-" + uuid + ".vessa", 24h * 6, true},
        {"notes-8-days.txt", 24h * 8, true},
        {"IMG_0003-" + Uuid::random().toString() + ".VESSA", 24h * 8, true},
        {"IMG_0004-not-a-uuid.vessa", 24h * 8, true},
    };
    for (const auto& file : files) {
        writeFile(exports() / file.name, std::string("x"));
        // Has to follow the write, which would set the time back to the present.
        fs::last_write_time(exports() / file.name, now - file.age);
    }
    // A link of an export's name is neither followed nor removed.
    const fs::path outside = roots.root() / "outside.vessa";
    writeFile(outside, std::string("mine"));
    // The target is well over a week old, so a clean-up that judged the link by its target would
    // take it for an expired export.
    fs::last_write_time(outside, now - 24h * 30);
    const std::string link = "IMG_0005-" + Uuid::random().toString() + ".vessa";
    fs::create_symlink(outside, exports() / link);

    show(addLivePhoto("IMG_0009.JPG"), "IMG_0009.JPG");
    ASSERT_TRUE(call(Method::exportLivePhoto).errorName.isEmpty());
    for (const auto& file : files) EXPECT_EQ(fs::exists(exports() / file.name), file.kept) << file.name;
    EXPECT_TRUE(fs::is_symlink(exports() / link));
    EXPECT_TRUE(fs::exists(outside));
    // Six entries: the four kept files, the link and the new export.
    EXPECT_EQ(entryNames(exports()).size(), 6u);
}

TEST_F(IntentService, AFailedExportLeavesNoFileAndAsksForNothing) {
    const std::string id = addLivePhoto("IMG_0001.JPG");
    show(id, "IMG_0001.JPG");
    // The exception is thrown from inside the library while the export is under way; its text must
    // reach the caller within the outcome's message.
    library.beforeWrite = [](const AssetResource&) { throw std::runtime_error("The disk is full."); };
    Outcome outcome = call(Method::exportLivePhoto);
    EXPECT_EQ(outcome.errorName, KestruneIntentService::failedError);
    EXPECT_THAT(outcome.message.toStdString(), ::testing::HasSubstr("The disk is full."));
    EXPECT_TRUE(entryNames(exports()).empty());
    EXPECT_EQ(intents.request(), std::nullopt);

    // Locked while the archive is written: the finished archive goes.
    library.beforeWrite = [this](const AssetResource&) { locked = true; };
    outcome = call(Method::exportLivePhoto);
    EXPECT_EQ(outcome.errorName, KestruneIntentService::unlockRequiredError);
    EXPECT_TRUE(entryNames(exports()).empty());
    EXPECT_EQ(intents.request(), std::nullopt);
}

TEST_F(IntentService, AnExportsFolderThatIsALinkIsRefused) {
    const fs::path elsewhere = roots.root() / "elsewhere";
    fs::create_directories(elsewhere);
    // Creates the parent only, so that the name of the exports folder is still free for the link.
    fs::create_directories(exports().parent_path());
    fs::create_symlink(elsewhere, exports());
    show(addLivePhoto("IMG_0001.JPG"), "IMG_0001.JPG");
    const Outcome outcome = call(Method::exportLivePhoto);
    EXPECT_EQ(outcome.errorName, KestruneIntentService::failedError);
    // The folder behind the link is inspected, since an archive written through the link would
    // turn up there.
    EXPECT_TRUE(entryNames(elsewhere).empty());
    EXPECT_EQ(intents.request(), std::nullopt);
}

TEST_F(IntentService, AFewCallsRunAtOnceTheNextWaitTheirTurnAndTheRestAreRefusedAsBusy) {
    // Each running call is held at its lock check.
    auto gate = std::make_shared<TestGate>();
    onLockRead = [gate](int) { gate->pass(); };
    // A scope guard: a shared_ptr built from a null pointer with a deleter still runs that
    // deleter. If an assertion returns early, the held threads are let go before the fixture is
    // torn down.
    const auto release = std::shared_ptr<void>(nullptr, [gate](void*) { gate->release(); });
    constexpr std::size_t admitted = KestruneIntentService::maxRunningCalls + KestruneIntentService::maxWaitingCalls;
    // One place more than the service admits, so the last call is the one that finds both the
    // running and the waiting places taken.
    std::vector<std::optional<Outcome>> outcomes(admitted + 1);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // The two methods alternate to show that the limit counts calls of different methods
        // together.
        service.perform(i % 2 == 0 ? Method::openPhotos : Method::openCollections, {},
                        [&outcomes, i](const Outcome& answer) { outcomes[i] = answer; });
    }
    ASSERT_TRUE(waitAdvancing([&] { return outcomes.back().has_value(); }));
    EXPECT_EQ(outcomes.back()->errorName, KestruneIntentService::busyError);
    EXPECT_EQ(outcomes.back()->message, QStringLiteral("Kestrune is busy with other requests. Try again in a moment."));
    ASSERT_TRUE(gate->waitForArrivals(KestruneIntentService::maxRunningCalls));
    EXPECT_EQ(gate->waiting(), KestruneIntentService::maxRunningCalls);
    // Only the refused call has an answer so far; the admitted ones are either held at the gate or
    // waiting for a place.
    EXPECT_EQ(std::count_if(outcomes.begin(), outcomes.end(), [](const auto& outcome) { return outcome.has_value(); }), 1);

    gate->release();
    ASSERT_TRUE(waitAdvancing([&] { return service.runningCalls() == 0; }));
    for (std::size_t i = 0; i < admitted; ++i) {
        ASSERT_TRUE(outcomes[i].has_value()) << i;
        EXPECT_TRUE(outcomes[i]->errorName.isEmpty()) << i << ": " << outcomes[i]->message.toStdString();
    }
    // One lock read for each admitted call and none for the refused one, which is therefore turned
    // away before its lock check.
    EXPECT_EQ(lockReads, static_cast<int>(admitted));
}

// The service on a private bus, called by another connection as a program would.
class IntentServiceOnTheBus : public IntentService {
protected:
    void SetUp() override {
        if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        serving = bus.connect(QStringLiteral("intents-service"));
        // The object is attached before the service name is claimed, so a caller that finds the
        // name also finds something to call.
        ASSERT_TRUE(service.attach(serving));
        ASSERT_TRUE(serving.registerService(InstanceChannel::serviceName));
        caller = bus.connect(QStringLiteral("intents-caller"));
        ASSERT_TRUE(caller.isConnected());
    }

    // The caller's program ends: once the bus has seen it go.
    void leave() {
        // Read while the connection is still open, because the bus-given name is needed below to
        // ask whether the bus has dropped it.
        const QString name = caller.baseService();
        // The connection closes with its last handle.
        caller = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("intents-caller"));
        ASSERT_TRUE(waitAdvancing([&] { return !serving.interface()->isServiceRegistered(name).value(); }));
    }

    // Declared before the two connections so that the bus outlives them when the fixture is
    // destroyed.
    testing::PrivateSessionBus bus;
    // QDBusConnection has no default constructor, so both members hold unconnected handles until
    // SetUp replaces them.
    QDBusConnection serving{QString()};
    QDBusConnection caller{QString()};
};

TEST_F(IntentServiceOnTheBus, AnExportWhoseCallerLeftOnceTheArchiveWasWrittenKeepsNoFileAndShowsNothing) {
    show(addLivePhoto("IMG_0001.JPG"), "IMG_0001.JPG");
    // The first read is the call's lock check; the second the export's own, with the archive written.
    auto gate = std::make_shared<TestGate>();
    onLockRead = [gate](int read) {
        if (read == 2) gate->pass();
    };
    QDBusMessage call = QDBusMessage::createMethodCall(InstanceChannel::serviceName, KestruneIntentService::objectPath,
                                                       KestruneIntentService::interfaceName, QStringLiteral("ExportLivePhoto"));
    call << QString();
    // Sent without blocking, as the service lives on this thread and needs its event loop to take
    // the call.
    caller.asyncCall(call);
    ASSERT_TRUE(waitAdvancing([&] { return gate->waiting() == 1; }));
    // Shows that the archive is on disk while the caller is still there. Without this, the empty
    // folder at the end could also mean that nothing had been written.
    ASSERT_EQ(entryNames(exports()).size(), 1u);

    // The caller has to be gone before the held lock read returns, so that the export finds this
    // out with its archive already finished.
    leave();
    gate->release();
    // No caller is left to receive a reply, so the number of running calls is the sign that the
    // export has ended.
    ASSERT_TRUE(waitAdvancing([&] { return service.runningCalls() == 0; }));
    EXPECT_TRUE(entryNames(exports()).empty());
    EXPECT_EQ(intents.request(), std::nullopt);
}

TEST_F(IntentServiceOnTheBus, ATerminalRequestGivesUpAfterItsWaitAndItsLeavingCancelsTheCall) {
    saveSession("acct-1");
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/library/bootstrap", {TestFault::hold(gate)});
    // The command blocks its thread until it has an answer or gives up, so it runs on another one
    // while this thread keeps serving the bus.
    auto answer = std::async(std::launch::async, [] {
        return KestruneIntentCommand::forward(QDBusConnection(QStringLiteral("intents-caller")),
                                              {Method::findAlbums, {QStringLiteral("trip"), {}}}, 1s);
    });
    // Should the wait never end, the albums' answer ends it before the answer is waited for.
    const auto release = std::shared_ptr<void>(nullptr, [&answer, gate](void*) {
        gate->release();
        if (!QTest::qWaitFor([&answer] { return !answer.valid() || answer.wait_for(0s) == std::future_status::ready; },
                             60000)) {
            ADD_FAILURE() << "the terminal's call is still waiting";
        }
    });
    ASSERT_TRUE(waitAdvancing([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    const Outcome outcome = answer.get();
    EXPECT_EQ(outcome.errorName, KestruneIntentCommand::noAnswerError);
    EXPECT_EQ(outcome.message, QStringLiteral("Kestrune did not finish the request within 1 second, so it was cancelled."));
    // Giving up ends the terminal's wait only; the service still counts the call as running.
    EXPECT_EQ(service.runningCalls(), 1u);

    leave();
    // The gate is still closed here, so the count can fall to zero only because the caller left,
    // not because the albums arrived.
    EXPECT_TRUE(waitAdvancing([&] { return service.runningCalls() == 0; }));
}

}  // namespace
}  // namespace kestrune
