// The real program as the running instance, on a session bus of the test's own that has no Secret
// Service and beside no system bus (so every lock check meets an error reply): many callers at
// once, and what it sweeps when it starts.
#include "app/ui/InstanceChannel.hpp"
#include "app/ui/KestruneIntentExport.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "platform/crypto/Uuid.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ui/PrivateSessionBus.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using kestrune::testing::PrivateSessionBus;
using kestrune::testing::TemporaryDirectory;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the built executable as a child process and drives it over a private session bus and
// through files on disk. Each test creates the bus, then a temporary folder, then the
// RunningKestrune, so destruction goes the other way and the program ends while its bus and folder
// still exist. waitForInstance must succeed before the first call, as it tells a program that took
// its bus name from one that ended early. One test floods the service and tallies the replies by
// method and outcome; the other plants files before the start and checks which survive. Both skip
// where no bus can be started.
constexpr int hangGuardMs = 120000;

// The running program, in a throwaway home, on `address` alone.
class RunningKestrune {
public:
    static fs::path home(const TemporaryDirectory& folder) { return folder / "home"; }
    // Static, so a test can plant files here before the program exists. The folder is named like
    // the variable itself because the constructor points each XDG variable at a folder of its own
    // name under home; the two must change together.
    static fs::path dataHome(const TemporaryDirectory& folder) { return home(folder) / "XDG_DATA_HOME"; }

    // Returns as soon as the start is requested. An executable that cannot be launched shows up
    // later, as false from waitForInstance.
    RunningKestrune(const TemporaryDirectory& folder, const QString& address) {
        const fs::path home = RunningKestrune::home(folder);
        fs::create_directories(home);
        fs::create_directories(folder / "runtime");
        // Replacing the permissions gives exactly owner-only access whatever the umask left, which
        // is what the XDG rules ask of a runtime directory.
        fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        // Starts from the test's own environment, so settings such as library search paths carry
        // over; the inserts below replace what would lead back to the real session.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // Nothing listens on this path, so connecting fails. Leaving the variable out would fall
        // back to the machine's real system bus.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + QString::fromStdString((folder / "no-system-bus").string()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((folder / "runtime").string()));
        // Setting HOME alone is not enough: where the caller's environment already has these
        // variables, they win over the defaults under HOME.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            environment.insert(QString::fromLatin1(name), QString::fromStdString((home / name).string()));
        }
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        // What it prints is not looked at; a full pipe must not stall it.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QString::fromStdString((folder / "kestrune.log").string()));
        // QStringLiteral takes only a literal, so the build must define KESTRUNE_EXECUTABLE as a
        // quoted path. The environment and the output files have to be set before this call to
        // have an effect.
        process.start(QStringLiteral(KESTRUNE_EXECUTABLE), {});
    }
    ~RunningKestrune() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        // The program gets the whole guard time to end in order and is killed only after that.
        if (!process.waitForFinished(hangGuardMs)) process.kill();
        // Collects a killed process; after an orderly end nothing is running and it returns at
        // once.
        process.waitForFinished();
    }

    QProcess process;
};

// Waits until the program owns its name; false when it ended first.
bool waitForInstance(RunningKestrune& kestrune, QDBusConnection& connection) {
    if (!kestrune.process.waitForStarted(hangGuardMs)) return false;
    // qWaitFor keeps the event loop turning while it polls. The condition is also met when the
    // program ends, so an early exit is noticed at once and not after two minutes; the state check
    // behind the wait then turns that case into false.
    return QTest::qWaitFor(
               [&] {
                   return kestrune.process.state() == QProcess::NotRunning ||
                          connection.interface()->isServiceRegistered(InstanceChannel::serviceName).value();
               },
               hangGuardMs) &&
           kestrune.process.state() == QProcess::Running;
}

TEST(IntentInstance, EveryCallOfAFloodIsAnsweredAndTheProgramLives) {
    PrivateSessionBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    TemporaryDirectory folder;
    RunningKestrune kestrune(folder, bus.address());

    // One connection per caller, each with one call on its way: 32 at a time.
    constexpr int callers = 32;
    // Must stay a multiple of the number of methods, or perMethod rounds down and the tally cannot
    // match: 5000 calls over 5 methods are 1000 each.
    constexpr int totalCalls = 5000;
    std::vector<QDBusConnection> connections;
    for (int i = 0; i < callers; ++i) {
        // Each caller needs a name of its own, here flood-0 to flood-31, because Qt keeps its
        // connections by name.
        connections.push_back(bus.connect(QStringLiteral("flood-%1").arg(i)));
        ASSERT_TRUE(connections.back().isConnected());
    }
    ASSERT_TRUE(waitForInstance(kestrune, connections.front())) << "kestrune ended before it took its name";

    // The section intents and the album and Live Photo queries: no one is signed in, so the album
    // queries end in the service's own error once the lock was read.
    const QStringList methods{QStringLiteral("OpenPhotos"), QStringLiteral("FindAlbums"),
                              QStringLiteral("OpenCollections"), QStringLiteral("SuggestedAlbums"),
                              QStringLiteral("SuggestedLivePhotos")};
    // The counters need no lock: the reply handlers run in this thread, from the event loop that
    // qWaitFor turns.
    int sent = 0;
    int answered = 0;
    std::map<QString, int> outcomes;
    // A std::function and not a plain lambda, because the reply handler calls it again by name for
    // the same caller.
    std::function<void(int)> send = [&](int caller) {
        // Once call 5000 is out, the replies still on their way only count up answered and start
        // nothing new.
        if (sent == totalCalls) return;
        // Goes by the overall count, not by caller: call 0 is OpenPhotos, call 1 FindAlbums, call
        // 5 OpenPhotos again. Each method so gets its exact share in whatever order the replies
        // come.
        const QString method = methods[sent % methods.size()];
        ++sent;
        QDBusMessage call = QDBusMessage::createMethodCall(InstanceChannel::serviceName, KestruneIntentService::objectPath,
                                                           KestruneIntentService::interfaceName, method);
        if (method == QStringLiteral("FindAlbums")) call << QStringLiteral("trip");
        // A call left without a reply for the guard time finishes as an error. It then counts as
        // answered, but under an error name that the expected tally does not hold.
        auto* watcher = new QDBusPendingCallWatcher(connections[static_cast<std::size_t>(caller)].asyncCall(call, hangGuardMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [&, caller, method](QDBusPendingCallWatcher* done) {
            // Deleted later and not here, since the watcher is still in the middle of emitting
            // this signal.
            done->deleteLater();
            const QDBusMessage reply = done->reply();
            ++answered;
            // The key is the method, a space, and either "answered" or the D-Bus error name, so
            // one map holds successes and failures alike.
            ++outcomes[method + QLatin1Char(' ') +
                       (reply.type() == QDBusMessage::ReplyMessage ? QStringLiteral("answered") : reply.errorName())];
            send(caller);
        });
    };
    for (int caller = 0; caller < callers; ++caller) send(caller);
    // Also true when the program ended, to stop the wait early; the state check after it tells the
    // two cases apart. The limit covers the whole flood, so it is ten times the guard for a single
    // call.
    const bool allAnswered = QTest::qWaitFor(
        [&] { return answered == totalCalls || kestrune.process.state() == QProcess::NotRunning; }, 10 * hangGuardMs);

    std::string seen;
    for (const auto& [outcome, count] : outcomes) seen += outcome.toStdString() + ": " + std::to_string(count) + "\n";
    ASSERT_TRUE(allAnswered) << answered << " of " << totalCalls << " answered\n" << seen;
    ASSERT_EQ(kestrune.process.state(), QProcess::Running) << seen;
    // Each answer is the service's own: an intent done, or a query's sign-in error.
    const int perMethod = totalCalls / static_cast<int>(methods.size());
    // The whole map is compared, so a single odd reply fails twice over: its method's count drops
    // to 999 and a key appears that is not listed here.
    const std::map<QString, int> expected{
        {QStringLiteral("OpenPhotos answered"), perMethod},
        {QStringLiteral("OpenCollections answered"), perMethod},
        {QStringLiteral("FindAlbums ") + KestruneIntentService::signInRequiredError, perMethod},
        {QStringLiteral("SuggestedAlbums ") + KestruneIntentService::signInRequiredError, perMethod},
        {QStringLiteral("SuggestedLivePhotos answered"), perMethod},
    };
    EXPECT_EQ(outcomes, expected) << seen;

    // And it still answers afterwards.
    const QDBusMessage after = connections.front().call(
        QDBusMessage::createMethodCall(InstanceChannel::serviceName, KestruneIntentService::objectPath,
                                       KestruneIntentService::interfaceName, QStringLiteral("OpenCollections")),
        QDBus::Block, hangGuardMs);
    EXPECT_EQ(after.type(), QDBusMessage::ReplyMessage) << after.errorMessage().toStdString();
    EXPECT_EQ(kestrune.process.state(), QProcess::Running);
}

TEST(IntentInstance, StartingRemovesExportsOlderThanAWeek) {
    PrivateSessionBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    TemporaryDirectory folder;
    // Has to be the folder the program derives from its data home, or the old file would never go.
    const fs::path exports = RunningKestrune::dataHome(folder) / "Kestrune" / "IntentExports";
    fs::create_directories(exports);
    fs::permissions(exports, fs::perms::owner_all, fs::perm_options::replace);
    // Both names have the same shape, so only the age can decide which file goes.
    const fs::path old = exports / ("IMG_0001-" + Uuid::random().toString() + ".vessa");
    const fs::path recent = exports / ("IMG_0002-" + Uuid::random().toString() + ".vessa");
    for (const fs::path& file : {old, recent}) kestrune::testing::writeFile(file, std::string("archive"));
    const auto now = fs::file_time_type::clock::now();
    // One hour to either side of the limit: with a limit of seven days, or 168 hours, the files
    // are 169 and 167 hours old. The hour is far longer than the waits below, so the recent file
    // does not cross the limit while the test runs.
    fs::last_write_time(old, now - KestruneIntentExport::keptFor - 1h);
    fs::last_write_time(recent, now - KestruneIntentExport::keptFor + 1h);

    // Started only now, when both files have their times, because the sweep belongs to the start.
    RunningKestrune kestrune(folder, bus.address());
    QDBusConnection connection = bus.connect(QStringLiteral("sweep"));
    ASSERT_TRUE(waitForInstance(kestrune, connection)) << "kestrune ended before it took its name";
    // No export runs: the start alone removes the old one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(old); }, hangGuardMs));
    // Looked at once the old file is gone, since before that the sweep may not have run at all.
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_EQ(kestrune.process.state(), QProcess::Running);
}

}  // namespace
}  // namespace kestrune
