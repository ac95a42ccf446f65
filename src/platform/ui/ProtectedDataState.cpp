#include "platform/ui/ProtectedDataState.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

#include <unistd.h>

namespace kestrune {

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// What one call came back with: a reply, nothing in time, or a refusal of any kind (no bus, no
// such service or object, a service error).
struct Reply {
    enum class Kind { answered, timedOut, failed };
    Kind kind;
    QVariant value;
};

Reply call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
           const QString& member, const QVariantList& arguments) {
    if (!bus.isConnected()) return {Reply::Kind::failed, {}};
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    message.setArguments(arguments);
    // Block, not BlockWithGui: no event loop may run inside a caller that did not expect one.
    const QDBusMessage reply =
        bus.call(message, QDBus::Block, static_cast<int>(ProtectedDataState::callTimeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const QVariantList values = reply.arguments();
        return {Reply::Kind::answered, values.isEmpty() ? QVariant() : values.first()};
    }
    const QString error = reply.errorName();
    const bool timedOut = error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                          error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
                          error == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
    return {timedOut ? Reply::Kind::timedOut : Reply::Kind::failed, {}};
}

Reply property(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
               const QString& name) {
    Reply reply = call(bus, service, path, propertiesInterface, QStringLiteral("Get"), {interface, name});
    if (reply.kind == Reply::Kind::answered) reply.value = reply.value.value<QDBusVariant>().variant();
    return reply;
}

std::optional<QString> objectPathOf(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<QDBusObjectPath>()) return std::nullopt;
    return value.value<QDBusObjectPath>().path();
}

// A Boolean property: true only for a Boolean true; a value of another type tells us nothing.
bool isTrue(const QVariant& value) { return value.metaType() == QMetaType::fromType<bool>() && value.toBool(); }

}  // namespace

ProtectedDataState::ProtectedDataState(QDBusConnection systemBus, QDBusConnection sessionBus)
    : systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)) {}

bool ProtectedDataState::isLocked() const {
    const Answer session = sessionLock();
    if (session != Answer::unlocked) return true;
    return defaultCollectionLock() != Answer::unlocked;
}

// Our session as logind finds the caller's: the one our process runs in, else (a process started
// outside any session, by D-Bus or the user's service manager) the session our user is shown in.
ProtectedDataState::Answer ProtectedDataState::sessionLock() const {
    const QString manager = QStringLiteral("/org/freedesktop/login1");
    QString sessionPath;
    const Reply byPid = call(systemBus_, login1Service, manager, login1Manager, QStringLiteral("GetSessionByPID"),
                             {QVariant::fromValue(static_cast<quint32>(::getpid()))});
    if (byPid.kind == Reply::Kind::timedOut) return Answer::noAnswer;
    if (byPid.kind == Reply::Kind::answered) {
        sessionPath = objectPathOf(byPid.value).value_or(QString());
    } else {
        const Reply user = call(systemBus_, login1Service, manager, login1Manager, QStringLiteral("GetUser"),
                                {QVariant::fromValue(static_cast<quint32>(::getuid()))});
        if (user.kind == Reply::Kind::timedOut) return Answer::noAnswer;
        const std::optional<QString> userPath = objectPathOf(user.value);
        if (user.kind != Reply::Kind::answered || !userPath) return Answer::unlocked;
        const Reply display = property(systemBus_, login1Service, *userPath, QStringLiteral("org.freedesktop.login1.User"),
                                       QStringLiteral("Display"));
        if (display.kind == Reply::Kind::timedOut) return Answer::noAnswer;
        if (display.kind != Reply::Kind::answered || display.value.metaType() != QMetaType::fromType<QDBusArgument>()) {
            return Answer::unlocked;
        }
        // (so): the session's id and object path; "/" when the user is shown in no session.
        const QDBusArgument structure = display.value.value<QDBusArgument>();
        if (structure.currentSignature() != QLatin1String("(so)")) return Answer::unlocked;
        QString id;
        QDBusObjectPath path;
        structure.beginStructure();
        structure >> id >> path;
        structure.endStructure();
        sessionPath = path.path();
    }
    if (sessionPath.isEmpty() || sessionPath == QLatin1String("/")) return Answer::unlocked;
    const Reply hint = property(systemBus_, login1Service, sessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                                QStringLiteral("LockedHint"));
    if (hint.kind == Reply::Kind::timedOut) return Answer::noAnswer;
    return hint.kind == Reply::Kind::answered && isTrue(hint.value) ? Answer::locked : Answer::unlocked;
}

// The collection the keychain stores into; ReadAlias answers "/" when there is none.
ProtectedDataState::Answer ProtectedDataState::defaultCollectionLock() const {
    const Reply alias = call(sessionBus_, secretsService, QStringLiteral("/org/freedesktop/secrets"),
                             QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"),
                             {QStringLiteral("default")});
    if (alias.kind == Reply::Kind::timedOut) return Answer::noAnswer;
    const std::optional<QString> collection = objectPathOf(alias.value);
    if (alias.kind != Reply::Kind::answered || !collection || *collection == QLatin1String("/")) return Answer::unlocked;
    const Reply locked = property(sessionBus_, secretsService, *collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                                  QStringLiteral("Locked"));
    if (locked.kind == Reply::Kind::timedOut) return Answer::noAnswer;
    return locked.kind == Reply::Kind::answered && isTrue(locked.value) ? Answer::locked : Answer::unlocked;
}

}  // namespace kestrune
