/*
 * Lets one process own a D-Bus name and receive requests from other launches. claim exports the
 * object and takes the name; forward and forwardPasskeyCallback are the sending side, blocking
 * until a reply, an error or the timeout. The receiving slots check the caller's user, then any
 * argument, and only then emit a signal. A refusal travels back as an error reply, whose type the
 * sender turns into an outcome.
 */
#include "app/ui/InstanceChannel.hpp"

#include "app/ui/LaunchArguments.hpp"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>

#include <unistd.h>

namespace kestrune {

// The receiving and the sending side share these names, so a changed one no longer reaches an
// instance that runs with the old.
const QString InstanceChannel::serviceName = QStringLiteral("ostrelle.kestrune.Kestrune");
const QString InstanceChannel::objectPath = QStringLiteral("/ostrelle/kestrune/Kestrune");
const QString InstanceChannel::interfaceName = QStringLiteral("ostrelle.kestrune.Kestrune.Instance");

namespace {
// A running instance answers at once; this only bounds a hung one.
constexpr int forwardTimeoutMs = 25000;
}  // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

bool InstanceChannel::claim(QDBusConnection bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    // The object first, so that whoever sees the name finds the object behind it.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) return false;
    // With these options a second instance neither waits in line for the name nor takes it over;
    // it is told at once that the name is taken.
    const auto reply = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // Undoes the export, so a failed claim leaves nothing on the connection and a later one
        // can use the path again.
        bus.unregisterObject(objectPath);
        return false;
    }
    return true;
}

// No paths means a request for a new window; two paths become one OpenPaths call with a single
// string-list argument.
InstanceChannel::ForwardOutcome InstanceChannel::forward(QDBusConnection bus, const QStringList& paths) {
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                               paths.isEmpty() ? QStringLiteral("NewWindow")
                                                               : QStringLiteral("OpenPaths"));
    if (!paths.isEmpty()) call << paths;
    const QDBusMessage reply = bus.call(call, QDBus::Block, forwardTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return {Forward::delivered, {}};
    const QDBusError error(reply);
    // The slots send these two errors themselves, so they mean an instance answered and declined.
    // Other errors, such as a name without an owner or a timeout, count as unreachable; after a
    // timeout the request may still have arrived.
    if (error.type() == QDBusError::AccessDenied || error.type() == QDBusError::InvalidArgs) {
        return {Forward::refused, error.message()};
    }
    return {Forward::unreachable, error.message()};
}

InstanceChannel::ForwardOutcome InstanceChannel::forwardPasskeyCallback(QDBusConnection bus, const QString& url) {
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                               QStringLiteral("DeliverPasskeyCallback"));
    call << url;
    const QDBusMessage reply = bus.call(call, QDBus::Block, forwardTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return {Forward::delivered, {}};
    const QDBusError error(reply);
    if (error.type() == QDBusError::AccessDenied || error.type() == QDBusError::InvalidArgs) {
        return {Forward::refused, error.message()};
    }
    return {Forward::unreachable, error.message()};
}

bool InstanceChannel::callerIsOurUser() {
    // A direct call from within the process has no D-Bus message to check or answer, so it is
    // turned down without a reply.
    if (!calledFromDBus()) return false;
    // The bus daemon vouches for the caller's user; a session bus configured to admit other
    // users must not let them open files as us.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    // A failed lookup, for instance when the caller has already left the bus, is refused like a
    // foreign user.
    if (uid.isValid() && uid.value() == ::getuid()) return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user running Kestrune may ask it to open files."));
    return false;
}

void InstanceChannel::OpenPaths(const QStringList& paths) {
    if (!callerIsOurUser()) return;
    const QString refusal = refusalOfForwardedPaths(paths);
    // One refusal turns down the whole list, so no part of it is opened.
    if (!refusal.isEmpty()) {
        sendErrorReply(QDBusError::InvalidArgs, refusal);
        return;
    }
    QStringList cleaned;
    cleaned.reserve(paths.size());
    // Works on the text alone: "/a/./b/../c" becomes "/a/c", without resolving symbolic links.
    for (const QString& path : paths) cleaned.append(QDir::cleanPath(path));
    // The reply leaves after this slot returns, so a slow, directly connected receiver keeps the
    // sender waiting.
    Q_EMIT openRequested(cleaned);
}

void InstanceChannel::DeliverPasskeyCallback(const QString& url) {
    if (!callerIsOurUser()) return;
    const QString refusal = refusalOfPasskeyCallback(url);
    if (!refusal.isEmpty()) {
        sendErrorReply(QDBusError::InvalidArgs, refusal);
        return;
    }
    Q_EMIT passkeyCallbackReceived(url);
}

void InstanceChannel::NewWindow() {
    if (!callerIsOurUser()) return;
    Q_EMIT newWindowRequested();
}

}  // namespace kestrune

#include "moc_InstanceChannel.cpp"
