#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrune::testing {

// A D-Bus daemon of the test's own, so that what a test puts on the bus (or asks of it) never
// reaches the desktop session. It knows no services to start: only what the test registers answers.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon could not be started (tests skip then).
    QString address() const { return address_; }
    // A new connection to the bus, known to Qt under `name`.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

}  // namespace kestrune::testing
