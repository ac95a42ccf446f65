// The intents' command-line options, answered by the running instance over the session bus. Runs
// where a session bus exists (scripts/instance-forward-test.sh makes one); skips elsewhere.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneAlbumKey.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/ui/InstanceChannel.hpp"
#include "app/ui/KestruneApplication.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "app/ui/KestruneAlbumChooserModel.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "support/ArchiveFixtures.hpp"
#include "support/HookedPhotoLibrary.hpp"
#include "support/TestGate.hpp"
#include "support/ui/PictureFixtures.hpp"

#include <QDBusConnection>
#include <QProcess>
#include <QQmlEngine>
#include <QStandardPaths>

#include <gmock/gmock.h>

#include <csignal>

#include <unistd.h>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

// Plays the running instance inside the test process and starts the real executable as a second
// launch, so that each command-line option crosses the session bus and comes back as an exit code
// and text. A launch is run with the event loop turning, because the answer it waits for is
// produced by this same process. The fixture owns the application, the intent service and the bus
// name, and records the navigation targets that the service posts. The last test works without the
// fixture and covers a query that finds no instance. This struct carries what a finished launch
// left behind, with -1 for one that did not start, hung or was killed by a signal.
struct Launch {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a launch while this process keeps answering the bus; its output is kept.
Launch launch(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(program, arguments);
    Launch result;
    if (!process.waitForStarted(60000)) return result;
    // waitForFinished would block the event loop here, and the child would wait in vain for its
    // answer.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the launch did not end";
        return result;
    }
    // Standard output is the answer alone; the start-up lines go with the diagnostics.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    // Removes one closing newline if there is one, so "a\nb\n" becomes "a\nb"; chop(0) changes
    // nothing.
    result.out.chop(result.out.endsWith(QLatin1Char('\n')) ? 1 : 0);
    const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.startsWith(QStringLiteral("[Kestrune Startup]"))) result.err += line + QLatin1Char('\n');
    }
    // Splitting "x\n" gives "x" and an empty string, which the loop joins to "x\n\n". Dropping one
    // character restores "x\n", so the expected error texts keep their newline while standard
    // output has lost its own. Empty output goes through "\n" back to empty.
    result.err.chop(1);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// The child inherits this process's environment, and with it the address of the session bus on
// which the fixture answers.
Launch kestrune(const QStringList& arguments) { return launch(QStringLiteral(KESTRUNE_EXECUTABLE), arguments); }

// Stands for the running instance: one window, one signed-in account with two albums and a space,
// and the intent service, all on the real session bus. The tests compare posted_ with the
// navigation they expect from a launch. Objects that others point to are declared first, so that
// they are destroyed last.
class IntentForward : public ShareModelFixture {
protected:
    void SetUp() override {
        bus_ = QDBusConnection::sessionBus();
        if (!bus_.isConnected()) GTEST_SKIP() << "no session bus; scripts/instance-forward-test.sh provides one";
        libraries.library("acct-1").addPersonalAlbum("p-1", "Holiday");
        // The escape and bell characters in this name are there for the listing test, which
        // expects them replaced.
        libraries.library("acct-1").addPersonalAlbum("p-2", "Bad\x1b]0;owned\x07name");
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        saveSession("acct-1");
        fs::create_directories(roots.root() / "library");
        engine_.addImportPath(QStringLiteral("qrc:/"));
        application_ = std::make_unique<KestruneApplication>(
            engine_, KestruneApplication::Storage{roots.root() / "SceneWindows.json", roots.root() / "restoration",
                                                  &intents_, nullptr, &folderLibrary_, &services});
        ASSERT_NE(application_->openWindow(), nullptr) << application_->loadErrors().toStdString();
        // The intents are attached before the name is claimed, so a launch that finds the name
        // also finds the object it wants to call.
        ASSERT_TRUE(service_.attach(bus_));
        ASSERT_TRUE(channel_.claim(bus_)) << "another Kestrune owns the name on this bus";
        application_->serve(channel_);
        application_->serve(service_);
        observation_ = intents_.observe([this] {
            // Observers can also be told when no request is pending; such a notice adds nothing to
            // the record.
            if (auto request = intents_.request()) posted_.push_back(request->target);
        });
    }

    void TearDown() override {
        // The context belongs to the whole process, so an entry made by one test must not supply a
        // Live Photo to the next.
        KestruneLivePhotoContext::shared().clear("scene-elsewhere");
        if (bus_.isConnected()) {
            // The session bus connection is shared by the whole process and stays open between
            // tests. Unless the name and objects are given up here, the next SetUp could not claim
            // them afresh. TearDown also runs after a skipped SetUp, hence the check for a
            // connection.
            bus_.unregisterService(InstanceChannel::serviceName);
            bus_.unregisterObject(InstanceChannel::objectPath);
            bus_.unregisterObject(KestruneIntentService::objectPath);
        }
    }

    QString albumID(const std::string& album) const {
        // This is the text that --open-album accepts and that the listing prints in its first
        // column.
        return QString::fromStdString(KestruneAlbumKey{"acct-1", false, album}.identifier());
    }

    QDBusConnection bus_{QString()};
    FolderPhotoLibrary folderLibrary_{roots.root() / "library"};
    // The service goes through this wrapper, so a test can hold up an archive's write. The
    // application uses the folder library directly.
    HookedPhotoLibrary library_{folderLibrary_};
    KestruneIntentNavigation intents_;
    std::vector<KestruneIntentNavigation::Target> posted_;
    KestruneIntentNavigation::Observation observation_;
    KestruneIntentService service_{{services, [this]() -> PhotoLibrary& { return library_; },
                                    [] { return false; }, intents_, KestruneLivePhotoContext::shared(),
                                    roots.root() / "exports"}};
    QQmlEngine engine_;
    std::unique_ptr<KestruneApplication> application_;
    InstanceChannel channel_;
};

TEST_F(IntentForward, EachOptionIsAnsweredByTheRunningInstance) {
    using Navigation = KestruneIntentNavigation;
    Launch run = kestrune({QStringLiteral("--open-collections")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = kestrune({QStringLiteral("--open-photos")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = kestrune({QStringLiteral("--open-album"), albumID("p-1")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Compares the whole record, so a missing, repeated or reordered request fails as well. The
    // order is certain because each launch has ended before the next begins.
    EXPECT_EQ(posted_, (std::vector<Navigation::Target>{
                           Navigation::Section{RestorationSection::collections},
                           Navigation::Section{RestorationSection::photos},
                           Navigation::Album{"acct-1", CollectionRoute::personalAlbum("p-1")}}));

    // The key is well formed but no album p-9 was added, so the instance answers with an error:
    // exit code 1 and the text on standard error.
    run = kestrune({QStringLiteral("--open-album"), albumID("p-9")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("kestrune: This album is no longer available for the signed-in account.\n"));

    // A name the server chose cannot drive the terminal.
    run = kestrune({QStringLiteral("--list-albums")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two albums and one space make three rows. A row's columns are separated by tabs and begin
    // with identifier, title and kind.
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(albumID("p-1") + QStringLiteral("\tHoliday\tPersonal Album\t")));
    EXPECT_TRUE(lines[1].startsWith(albumID("p-2") + QStringLiteral("\tBad\uFFFD]0;owned\uFFFDname\tPersonal Album\t")))
        << lines[1].toStdString();
    // Searches the whole output, including the columns that the prefix checks above leave out.
    EXPECT_FALSE(run.out.contains(QChar(0x1b)));
    run = kestrune({QStringLiteral("--find-albums"), QStringLiteral("holi")});
    // The lower-case "holi" finds "Holiday", and its row must equal the one in the full listing.
    EXPECT_EQ(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), QStringList{lines[0]});

    // Nothing shown: the export says where to go first.
    run = kestrune({QStringLiteral("--export-live-photo")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("kestrune: Open Kestrune's Vessa tab and select the Live Photo you want to export.\n"));

    // Both halves get the identifier C-1, which makes them a pair.
    const auto [photo, movie] = writeLivePhotoPair(roots.root() / "camera", "IMG_0001", "C-1", "C-1");
    AssetCreationRequest request;
    request.resources = {{AssetResourceType::photo, photo, "IMG_0001.HEIC", "public.heic"},
                         {AssetResourceType::pairedVideo, movie, "IMG_0001.MOV", "com.apple.quicktime-movie"}};
    const std::string id = folderLibrary_.createAsset(request);
    // Fills the context directly under a scene name made up for the test, so no page has to select
    // the photo first.
    KestruneLivePhotoContext::shared().update(KestruneLivePhotoEntity{id, "IMG_0001.HEIC", {}}, "scene-elsewhere");
    run = kestrune({QStringLiteral("--export-live-photo"), QStringLiteral("--live-photo"), QString::fromStdString(id)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList printed = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first line is the message and the second the path. The file name starts with the photo's
    // name without its extension, and what follows the hyphen is left open.
    ASSERT_EQ(printed.size(), 2) << run.out.toStdString();
    EXPECT_EQ(printed[0], QStringLiteral("Created and verified the Vessa archive."));
    EXPECT_TRUE(printed[1].startsWith(QString::fromStdString((roots.root() / "exports" / "IMG_0001-").string())));
    expectArchiveVerifies(printed[1].toStdString());
}

TEST_F(IntentForward, ChooseAlbumBringsUpTheChooserOnTheRunningWindow) {
    KestruneAlbumChooserModel& chooser = *application_->albumChooser(0);
    ASSERT_FALSE(chooser.presented());
    const Launch run = kestrune({QStringLiteral("--choose-album")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // The chooser can be up while its rows are still loading, so the wait also requires that it is
    // no longer busy before the rows are counted.
    ASSERT_TRUE(waitAdvancing([&] { return chooser.presented() && !chooser.busy(); }));
    EXPECT_EQ(chooser.rowCount(), 3);
    // Choosing an album brings up the chooser and posts no navigation request of its own.
    EXPECT_TRUE(posted_.empty());
}

TEST_F(IntentForward, InterruptingTheLaunchCancelsItsExportAndLeavesNoFile) {
    const auto [photo, movie] = writeLivePhotoPair(roots.root() / "camera", "IMG_0002", "C-2", "C-2");
    AssetCreationRequest request;
    request.resources = {{AssetResourceType::photo, photo, "IMG_0002.HEIC", "public.heic"},
                         {AssetResourceType::pairedVideo, movie, "IMG_0002.MOV", "com.apple.quicktime-movie"}};
    const std::string id = folderLibrary_.createAsset(request);
    // The launch below names no Live Photo, so its export depends on this entry.
    KestruneLivePhotoContext::shared().update(KestruneLivePhotoEntity{id, "IMG_0002.HEIC", {}}, "scene-elsewhere");
    // Shared, because the hook and its stop callback keep their own references and may still use
    // the gate after the test body has ended.
    auto gate = std::make_shared<TestGate>();
    // The archive's first write waits until its call is cancelled (or the test gives up on it).
    library_.beforeWrite = [gate](const AssetResource&) {
        // Registered before the gate is entered. If the call is already cancelled, the callback
        // runs at once, inside this constructor, so a cancellation that came early is not lost.
        std::stop_callback cancelled(currentStopToken(), [gate] { gate->close(); });
        gate->pass();
    };

    // Started by hand, because launch() returns only when the process has ended, and this one has
    // to be interrupted halfway.
    QProcess process;
    process.start(QStringLiteral(KESTRUNE_EXECUTABLE), {QStringLiteral("--export-live-photo")});
    ASSERT_TRUE(process.waitForStarted(60000));
    // The export is under way, its archive begun, when the user presses Ctrl+C.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() > 0; }, 60000));
    // A write is waiting at the gate by now, so the signal arrives in the middle of the export and
    // not before it began.
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
    // QProcess reports a process ended by a signal as a crash, so this shows that the interrupt
    // itself ended the launch.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    // Leaving the bus cancels the call, which lets the write go on only to be undone.
    const bool ended = QTest::qWaitFor([&] { return service_.runningCalls() == 0; }, 60000);
    // The result is kept and the gate opened before anything is asserted. A failed assertion
    // leaves the test at once, and a write still held at the gate would then block the clean-up.
    gate->release();
    ASSERT_TRUE(ended) << "the export went on after its caller left";
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_.runningCalls() == 0; }, 60000));
    // An empty folder shows that the archive already begun was removed too.
    EXPECT_TRUE(entryNames(roots.root() / "exports").empty());
    EXPECT_TRUE(posted_.empty());
}

TEST_F(IntentForward, ALaunchAsksForOneIntentAndNoFiles) {
    // The cases are two different intents, the same intent twice, an intent together with a file,
    // and --live-photo without the export it belongs to. They end with 2, which sets a wrong
    // command line apart from the 1 of a request that was refused.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--open-photos"), QStringLiteral("--open-collections")},
          QStringList{QStringLiteral("--open-photos"), QStringLiteral("--open-photos")},
          QStringList{QStringLiteral("--open-photos"), QStringLiteral("/tmp/a.vessa")},
          QStringList{QStringLiteral("--live-photo"), QStringLiteral("X")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(kestrune(arguments).exitCode, 2);
    }
    EXPECT_TRUE(posted_.empty());
}

TEST_F(IntentForward, ACallerOfAnotherUserIsRefused) {
    // Only a bus that admits other users lets such a caller reach us at all.
    if (qEnvironmentVariable("KESTRUNE_BUS_ADMITS_OTHER_USERS") != QStringLiteral("1") || ::getuid() != 0) {
        GTEST_SKIP() << "needs root and a bus that admits other users (scripts/instance-forward-test.sh)";
    }
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
    ASSERT_FALSE(runuser.isEmpty());
    // One option reads data and the other moves the window, so both kinds of request are tried.
    for (const QString& option : {QStringLiteral("--list-albums"), QStringLiteral("--open-collections")}) {
        const Launch run = launch(runuser, {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                            QStringLiteral(KESTRUNE_EXECUTABLE), option});
        // Exactly 1 is expected, since a launch that failed to start would give -1 and prove
        // nothing about the refusal.
        EXPECT_EQ(run.exitCode, 1) << option.toStdString();
        EXPECT_THAT(run.err.toStdString(), ::testing::HasSubstr("Only the user running Kestrune"));
    }
    // Lets events that are already queued run, so a request that slipped through would show in
    // posted_.
    QTest::qWait(0);
    EXPECT_TRUE(posted_.empty());
}

// Does without the fixture on purpose, because the fixture would own the bus name and answer the
// query itself.
TEST(IntentForwardAlone, AQueryWithNoInstanceAnswersAndEndsWithoutAWindow) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    TemporaryDirectory home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"}) {
        environment.insert(QString::fromLatin1(name), QString::fromStdString((home.path() / name).string()));
    }
    // No saved sign-in here (no keyring on this bus): the answer is the query's own, and the
    // launch ends, where a window would keep it running.
    const Launch run = launch(QStringLiteral(KESTRUNE_EXECUTABLE), {QStringLiteral("--find-albums"), QStringLiteral("x")},
                              environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("kestrune: Open Kestrune and sign in to access your albums.\n"));
    EXPECT_TRUE(run.out.isEmpty());
    // A launch that opens a window saves this file, so its absence shows that none was opened.
    EXPECT_FALSE(fs::exists(home.path() / "XDG_DATA_HOME" / "Kestrune" / "SceneWindows.json"));
}

}  // namespace
}  // namespace kestrune
