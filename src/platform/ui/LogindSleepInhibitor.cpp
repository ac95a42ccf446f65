/*
 * Holds a sleep lock as an open descriptor obtained through an asynchronous D-Bus call. A release
 * can arrive while the call is still out, so acquire() and release() record what is wanted and the
 * reply handler settles that against what came back. At most one call is in flight and at most one
 * descriptor is held.
 */
#include "platform/ui/LogindSleepInhibitor.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>

namespace kestrune {

namespace {
Q_LOGGING_CATEGORY(transferLog, "kestrune.transfer")
}

LogindSleepInhibitor::LogindSleepInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

LogindSleepInhibitor::~LogindSleepInhibitor() { closeDescriptor(); }

void LogindSleepInhibitor::acquire() {
    wanted_ = true;
    // A call in flight or a lock already held serves this acquire too: acquires don't stack, and
    // one release() ends them all.
    if (pending_ || descriptor_ >= 0) return;
    if (!bus_.isConnected()) {
        qCInfo(transferLog, "no system bus; transfers run without a sleep lock");
        Q_EMIT answered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Kestrune") << QStringLiteral("Kestrune transfer")
         << QStringLiteral("block");
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Cleared before any signal goes out, so that a slot on answered() may call acquire()
        // again and get a new call.
        pending_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError()) {
            qCInfo(transferLog, "no sleep lock for transfers: %s", qPrintable(reply.error().name()));
            Q_EMIT answered(false);
            return;
        }
        // The reply's descriptor closes with the reply; the lock lives on in our own copy.
        const QDBusUnixFileDescriptor descriptor = reply.value();
        // Close-on-exec keeps a program started from this process from inheriting the descriptor
        // and holding the lock open.
        const int own = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        if (own < 0) {
            qCInfo(transferLog, "no sleep lock for transfers: no descriptor in the answer");
            Q_EMIT answered(false);
            return;
        }
        descriptor_ = own;
        // A release that came before the answer ends the lock now; an acquire after it wants it.
        if (!wanted_) closeDescriptor();
        // After acquire, release and then a granted lock, this reports false, because the
        // descriptor was closed just above.
        Q_EMIT answered(descriptor_ >= 0);
    });
}

void LogindSleepInhibitor::release() {
    // With a call still out there is nothing to close yet; the cleared flag makes the reply
    // handler do it.
    wanted_ = false;
    closeDescriptor();
}

void LogindSleepInhibitor::closeDescriptor() {
    if (descriptor_ < 0) return;
    ::close(descriptor_);
    // Reset so that a later release or the destructor doesn't close a number the process has since
    // reused.
    descriptor_ = -1;
}

}  // namespace kestrune

#include "moc_LogindSleepInhibitor.cpp"
