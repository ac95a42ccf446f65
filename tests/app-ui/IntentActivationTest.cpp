// D-Bus activation: with no Kestrune running, a call to its name starts the program the service
// file names, as run.sh installs it, and the started program answers the call.
#include "app/ui/InstanceChannel.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "support/TemporaryDirectory.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <unistd.h>

namespace kestrune {
namespace {

using kestrune::testing::TemporaryDirectory;
namespace fs = std::filesystem;

// Starts a private session bus in a temporary folder, calls the program's bus name while nobody
// owns it, and checks that the bus starts the executable under test to answer. The service file,
// the bus configuration and the environment are prepared before the daemon starts, because it
// reads the first two and hands the third to what it launches. The reply, the owner's process ID
// and the saved window state then show that this build ran and opened its window. The program is
// ended first and the bus after it, so that the release of the name can be seen.
constexpr int hangGuardMs = 120000;

// The packaged service file with its Exec= pointed at this build, as run.sh rewrites it.
QByteArray rewrittenServiceFile() {
    QFile packaged(QStringLiteral(KESTRUNE_PACKAGING_DIR "/ostrelle.kestrune.Kestrune.service"));
    // An unreadable file gives an empty array, which the caller's check for the rewritten Exec
    // line turns into a failure.
    if (!packaged.open(QIODevice::ReadOnly)) return {};
    QByteArray text = packaged.readAll();
    // The newlines on both sides make this match a whole line, so an Exec line that carries
    // arguments stays as it is and fails the caller's check.
    text.replace("\nExec=kestrune\n", "\nExec=" KESTRUNE_EXECUTABLE "\n");
    return text;
}

TEST(IntentActivation, ACallWithNoInstanceStartsTheProgramFromTheServiceFile) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    TemporaryDirectory folder;
    const fs::path services = folder / "services";
    const fs::path home = folder / "home";
    fs::create_directories(services);
    fs::create_directories(home);
    fs::create_directories(folder / "runtime");
    // The runtime directory has to be open to its owner alone (mode 0700), while
    // create_directories leaves the mode to the umask.
    fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const QByteArray serviceFile = rewrittenServiceFile();
    ASSERT_TRUE(serviceFile.contains("\nExec=" KESTRUNE_EXECUTABLE "\n")) << serviceFile.toStdString();
    {
        // The block closes the file, and so flushes it, before the daemon looks for it.
        QFile file(QString::fromStdString((services / "ostrelle.kestrune.Kestrune.service").string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(serviceFile);
    }
    const QString address = QStringLiteral("unix:path=") + QString::fromStdString((folder / "bus").string());
    {
        QFile config(QString::fromStdString((folder / "bus.conf").string()));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The one servicedir is the test's own folder, so a Kestrune installed on the system
        // cannot be activated instead. Passing both values to a single arg() call fills %1 and %2
        // in one pass.
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <servicedir>%2</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                         .arg(address, QString::fromStdString(services.string()))
                         .toUtf8());
    }

    // What the bus hands the program it starts: its own environment, here a throwaway home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((folder / "runtime").string()));
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        // Each directory is named after its variable, for example home/XDG_DATA_HOME, where the
        // wait for SceneWindows.json looks later.
        environment.insert(QString::fromLatin1(name), QString::fromStdString((home / name).string()));
    }
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess bus;
    bus.setProcessEnvironment(environment);
    // Without --nofork the daemon could detach from the process that QProcess watches and
    // terminates. The printed address is the sign that it is listening.
    bus.start(daemon, {QStringLiteral("--config-file=") + QString::fromStdString((folder / "bus.conf").string()),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted(hangGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine() || bus.state() == QProcess::NotRunning; }, hangGuardMs));

    pid_t started = 0;
    {
        // The block drops this handle before disconnectFromBus, since Qt keeps a connection open
        // while a QDBusConnection still refers to it.
        QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("activation"));
        ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        // With no owner beforehand, a reply can come only from a program the bus started.
        ASSERT_FALSE(connection.interface()->isServiceRegistered(InstanceChannel::serviceName).value());

        auto call = QDBusMessage::createMethodCall(InstanceChannel::serviceName, KestruneIntentService::objectPath,
                                                   KestruneIntentService::interfaceName, QStringLiteral("OpenCollections"));
        call.setAutoStartService(true);
        const QDBusMessage reply = connection.call(call, QDBus::Block, hangGuardMs);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();

        const QDBusReply<uint> pid = connection.interface()->servicePid(InstanceChannel::serviceName);
        ASSERT_TRUE(pid.isValid()) << pid.error().message().toStdString();
        started = static_cast<pid_t>(pid.value());
        // The link in /proc names the binary that is really running, whatever the service file
        // said.
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(started) + "/exe"), fs::path(KESTRUNE_EXECUTABLE));
        // The started program opened its window, as any launch does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(home / "XDG_DATA_HOME" / "Kestrune" / "SceneWindows.json"); },
                                    hangGuardMs));

        ::kill(started, SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !connection.interface()->isServiceRegistered(InstanceChannel::serviceName).value(); },
            hangGuardMs));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("activation"));
    bus.terminate();
    if (!bus.waitForFinished(hangGuardMs)) bus.kill();
    bus.waitForFinished();
}

}  // namespace
}  // namespace kestrune
