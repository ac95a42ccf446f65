/*
 * Runs a dbus-daemon as a child process on a configuration written to a temporary folder, and
 * opens named Qt connections to the address it prints. Any step that fails in the constructor
 * returns early and leaves the address empty. The destructor closes the connections before it
 * stops the daemon.
 */
#include "support/ui/PrivateSessionBus.hpp"
#include "support/HangGuard.hpp"

#include <QFile>
#include <QStandardPaths>

namespace kestrune::testing {

namespace {

// Only a hang guard: the daemon prints its address at once.
constexpr int daemonStartDeadlineMs = kHangGuardMs;

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty() || !folder_.isValid()) return;
    const QString config = folder_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(folder_.path())
                   .toUtf8());
    // Closing flushes the configuration to disk before the daemon reads it.
    file.close();
    // Error output stays out of the channel the address is read from.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    // Without --nofork the daemon would detach, and the destructor could no longer stop it through
    // daemon_.
    daemon_.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(daemonStartDeadlineMs)) return;
    // Output may arrive in pieces, so this waits for a whole line; it also ends when a wait times
    // out or the daemon exits.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(daemonStartDeadlineMs)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    // Qt keeps a named connection until it is disconnected by that name.
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(daemonStartDeadlineMs)) daemon_.kill();
        daemon_.waitForFinished();
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& name) {
    connections_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace kestrune::testing
