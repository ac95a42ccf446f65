// Whether protected data is available, read from stand-in logind and Secret Service objects on a
// private bus: which session counts as ours, which collection counts, what a silent service means,
// and that nothing is ever asked that could unlock or prompt. Then once against a real keyring.
#include "support/HangGuard.hpp"
#include "support/ui/PrivateSessionBus.hpp"
#include "platform/ui/ProtectedDataState.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

// A service object tree of the test's own: every call under its root is recorded and answered by
// answer(), or never answered while the service hangs. QtDBus may deliver calls on another thread
// than the test's, so everything it touches is guarded.
class StandInService : public QDBusVirtualObject {
public:
    // One line per call: the member, then its arguments as text ("Get org.x.Session LockedHint").
    std::vector<QString> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    void hang() {
        const std::lock_guard lock(mutex_);
        hangs_ = true;
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::optional<QDBusMessage> reply;
        {
            const std::lock_guard lock(mutex_);
            QStringList line{message.member()};
            for (const QVariant& argument : message.arguments()) line.append(argument.toString());
            calls_.push_back(line.join(QLatin1Char(' ')));
            if (!hangs_) reply = answer(message);
        }
        if (reply) connection.send(*reply);
        return true;
    }

protected:
    virtual QDBusMessage answer(const QDBusMessage& message) = 0;

    static QDBusMessage propertyReply(const QDBusMessage& message, const QVariant& value) {
        return message.createReply(QVariant::fromValue(QDBusVariant(value)));
    }
    static QDBusMessage unknownObject(const QDBusMessage& message) {
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), message.path());
    }

    mutable std::mutex mutex_;

private:
    std::vector<QString> calls_;
    bool hangs_ = false;
};

// logind as far as finding a session and reading its lock goes.
class StandInLogind final : public StandInService {
public:
    // The session GetSessionByPID names for this process; none: the process is outside any session.
    std::optional<QString> sessionOfProcess = QStringLiteral("c1");
    // The session the user is shown in; empty: none.
    QString displaySession;
    std::map<QString, bool> lockedHints{{QStringLiteral("c1"), false}};

    static QString sessionPath(const QString& id) { return QStringLiteral("/org/freedesktop/login1/session/") + id; }

protected:
    QDBusMessage answer(const QDBusMessage& message) override {
        const QString userPath = QStringLiteral("/org/freedesktop/login1/user/_%1").arg(::getuid());
        const QVariantList arguments = message.arguments();
        if (message.member() == QLatin1String("GetSessionByPID")) {
            if (!sessionOfProcess || arguments.value(0).toUInt() != static_cast<quint32>(::getpid())) {
                return message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                QStringLiteral("PID does not belong to any known session"));
            }
            return message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath(*sessionOfProcess))));
        }
        if (message.member() == QLatin1String("GetUser")) {
            if (arguments.value(0).toUInt() != static_cast<quint32>(::getuid())) {
                return message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchUser"), QString());
            }
            return message.createReply(QVariant::fromValue(QDBusObjectPath(userPath)));
        }
        if (message.interface() == properties && message.path() == userPath &&
            arguments.value(1).toString() == QLatin1String("Display")) {
            QDBusArgument display;
            display.beginStructure();
            display << displaySession
                    << QDBusObjectPath(displaySession.isEmpty() ? QStringLiteral("/") : sessionPath(displaySession));
            display.endStructure();
            return propertyReply(message, QVariant::fromValue(display));
        }
        for (const auto& [id, locked] : lockedHints) {
            if (message.interface() == properties && message.path() == sessionPath(id) &&
                arguments.value(1).toString() == QLatin1String("LockedHint")) {
                return propertyReply(message, locked);
            }
        }
        return unknownObject(message);
    }
};

// The Secret Service as far as its aliases and the collections' Locked property go.
class StandInSecretService final : public StandInService {
public:
    static QString collectionPath(const QString& name) {
        return QStringLiteral("/org/freedesktop/secrets/collection/") + name;
    }
    // What the "default" alias names; "/" when it names nothing.
    QString defaultAlias = collectionPath(QStringLiteral("login"));
    std::map<QString, bool> collections{{QStringLiteral("login"), false}};

protected:
    QDBusMessage answer(const QDBusMessage& message) override {
        const QVariantList arguments = message.arguments();
        if (message.member() == QLatin1String("ReadAlias")) {
            const bool isDefault = arguments.value(0).toString() == QLatin1String("default");
            return message.createReply(QVariant::fromValue(QDBusObjectPath(isDefault ? defaultAlias : QStringLiteral("/"))));
        }
        for (const auto& [name, locked] : collections) {
            if (message.interface() == properties && message.path() == collectionPath(name) &&
                arguments.value(1).toString() == QLatin1String("Locked")) {
                return propertyReply(message, locked);
            }
        }
        return unknownObject(message);
    }
};

struct Case {
    std::string name;
    std::function<void(StandInLogind&, StandInSecretService&)> arrange;
    bool logindOnBus = true;
    bool secretServiceOnBus = true;
    bool locked = false;
};

std::ostream& operator<<(std::ostream& out, const Case& row) { return out << row.name; }

class ProtectedDataStateTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }
    void TearDown() override {
        for (auto& [serving, root] : registered) serving.unregisterObject(root, QDBusConnection::UnregisterTree);
        serviceThread.quit();
        serviceThread.wait();
    }

    void publish(const QString& connection, const QString& service, const QString& root, StandInService& object) {
        QDBusConnection serving = bus.connect(connection);
        ASSERT_TRUE(serving.registerService(service));
        ASSERT_TRUE(serving.registerVirtualObject(root, &object, QDBusConnection::SubPath));
        registered.emplace_back(serving, root);
    }
    // The services answer on a thread of their own, so a caller that blocks the test's thread
    // still gets its answers. Registered first: registering adds children in the object's thread.
    void serve() {
        logind.moveToThread(&serviceThread);
        secrets.moveToThread(&serviceThread);
        serviceThread.start();
    }

    PrivateSessionBus bus;
    StandInLogind logind;
    StandInSecretService secrets;
    QThread serviceThread;
    std::vector<std::pair<QDBusConnection, QString>> registered;
};

TEST_P(ProtectedDataStateTest, ReadsTheLocksWithoutAskingForAnUnlock) {
    const Case& row = GetParam();
    row.arrange(logind, secrets);
    if (row.logindOnBus) publish(QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"), logind);
    if (row.secretServiceOnBus) publish(QStringLiteral("secrets"), QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"), secrets);
    serve();
    // logind lives on the system bus and the keyring on the session bus: two connections.
    const ProtectedDataState state(bus.connect(QStringLiteral("system")), bus.connect(QStringLiteral("session")));

    // From a worker, as the intents ask; a service that never answers must not hold it.
    auto fromWorker = std::async(std::launch::async, [&] { return state.isLocked(); });
    ASSERT_EQ(fromWorker.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(fromWorker.get(), row.locked);
    EXPECT_EQ(state.isLocked(), row.locked);

    // Only reads: nothing that unlocks, searches or could raise a prompt.
    for (const QString& call : secrets.calls()) {
        EXPECT_TRUE(call == QLatin1String("ReadAlias default") ||
                    call.startsWith(QLatin1String("Get org.freedesktop.Secret.Collection Locked")))
            << call.toStdString();
    }
    for (const QString& call : logind.calls()) {
        EXPECT_TRUE(call.startsWith(QLatin1String("GetSessionByPID ")) || call.startsWith(QLatin1String("GetUser ")) ||
                    call.startsWith(QLatin1String("Get org.freedesktop.login1.")))
            << call.toStdString();
    }
}

const QString c1 = QStringLiteral("c1");
const QString c2 = QStringLiteral("c2");

INSTANTIATE_TEST_SUITE_P(
    Table, ProtectedDataStateTest,
    ::testing::Values(
        Case{"Unlocked", [](StandInLogind&, StandInSecretService&) {}},
        Case{"SessionLocked", [](StandInLogind& l, StandInSecretService&) { l.lockedHints[c1] = true; }, true, true, true},
        Case{"DefaultCollectionLocked",
             [](StandInLogind&, StandInSecretService& s) { s.collections[QStringLiteral("login")] = true; }, true, true,
             true},
        Case{"BothLocked",
             [](StandInLogind& l, StandInSecretService& s) {
                 l.lockedHints[c1] = true;
                 s.collections[QStringLiteral("login")] = true;
             },
             true, true, true},
        // Another session of the same user (a second seat, a locked remote login) is not ours.
        Case{"AnotherSessionOfTheUserLocked",
             [](StandInLogind& l, StandInSecretService&) {
                 l.lockedHints[c2] = true;
                 l.displaySession = c2;
             }},
        // Started by D-Bus or the user's service manager: the session the user is shown in counts.
        Case{"OutsideAnySessionTheDisplaySessionLocked",
             [](StandInLogind& l, StandInSecretService&) {
                 l.sessionOfProcess.reset();
                 l.displaySession = c2;
                 l.lockedHints[c2] = true;
             },
             true, true, true},
        Case{"OutsideAnySessionAndShownInNone",
             [](StandInLogind& l, StandInSecretService&) {
                 l.sessionOfProcess.reset();
                 l.lockedHints[c1] = true;
             }},
        // Only the collection the keychain writes to counts.
        Case{"AnotherCollectionLocked",
             [](StandInLogind&, StandInSecretService& s) { s.collections[QStringLiteral("other")] = true; }},
        Case{"AliasNamesNoCollection",
             [](StandInLogind&, StandInSecretService& s) {
                 s.defaultAlias = QStringLiteral("/");
                 s.collections[QStringLiteral("login")] = true;
             }},
        Case{"NoServices", [](StandInLogind&, StandInSecretService&) {}, false, false, false},
        Case{"NoLogind",
             [](StandInLogind&, StandInSecretService& s) { s.collections[QStringLiteral("login")] = true; }, false,
             true, true},
        Case{"NoSecretService", [](StandInLogind& l, StandInSecretService&) { l.lockedHints[c1] = true; }, true, false,
             true},
        // Silence cannot be told from a lock; answering "locked" at once beats a caller stuck on
        // a keychain that would hang the same way.
        Case{"LogindNeverAnswers", [](StandInLogind& l, StandInSecretService&) { l.hang(); }, true, true, true},
        Case{"SecretServiceNeverAnswers", [](StandInLogind&, StandInSecretService& s) { s.hang(); }, true, true,
             true}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ProtectedDataStateWithoutABus, CountsAsUnlocked) {
    const ProtectedDataState state{QDBusConnection(QStringLiteral("never-connected")),
                                   QDBusConnection(QStringLiteral("never-connected"))};
    EXPECT_FALSE(state.isLocked());
}

// A real gnome-keyring, only inside scripts/keyring-test.sh's throwaway session: the test locks
// the default collection, which must never happen to a user's own keyring.
TEST(ProtectedDataKeyring, ALockedDefaultCollectionReadsAsLockedWithoutAPrompt) {
    const char* required = std::getenv("KESTRUNE_REQUIRE_SECRET_SERVICE");
    if (required == nullptr || std::string(required) != "1") {
        GTEST_SKIP() << "locks the default collection: runs in scripts/keyring-test.sh only";
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.secrets");
    const QString root = QStringLiteral("/org/freedesktop/secrets");
    const auto callService = [&](const QString& interface, const QString& member, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, root, interface, member);
        message.setArguments(arguments);
        return session.call(message, QDBus::Block);
    };
    const QString secretService = QStringLiteral("org.freedesktop.Secret.Service");
    const QDBusMessage alias = callService(secretService, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    ASSERT_EQ(alias.type(), QDBusMessage::ReplyMessage) << alias.errorMessage().toStdString();
    const QString collection = alias.arguments().value(0).value<QDBusObjectPath>().path();
    ASSERT_NE(collection, QStringLiteral("/"));
    const auto collectionLocked = [&] {
        QDBusMessage get = QDBusMessage::createMethodCall(service, collection, properties, QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        return session.call(get, QDBus::Block).arguments().value(0).value<QDBusVariant>().variant().toBool();
    };
    // A prompt lives as an object under this path until its caller leaves the bus.
    const auto promptObjects = [&] {
        QDBusMessage introspect = QDBusMessage::createMethodCall(service, root + QStringLiteral("/prompt"),
                                                                 QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                                 QStringLiteral("Introspect"));
        const QString xml = session.call(introspect, QDBus::Block).arguments().value(0).toString();
        return xml.count(QStringLiteral("<node name="));
    };

    // No logind here: the keyring alone decides.
    const ProtectedDataState state(QDBusConnection(QStringLiteral("no-system-bus")), session);
    ASSERT_FALSE(collectionLocked());
    EXPECT_FALSE(state.isLocked());

    const QDBusMessage locked = callService(secretService, QStringLiteral("Lock"),
                                            {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    ASSERT_TRUE(collectionLocked());
    EXPECT_TRUE(state.isLocked());
    // Reading the lock unlocked nothing and left no prompt behind.
    EXPECT_TRUE(collectionLocked());
    EXPECT_EQ(promptObjects(), 0);

    // Unlocked again for the keychain tests that follow, with the password keyring-test.sh fed the
    // daemon (its newline included): the daemon's own interface takes it in the clear over a plain
    // session of this connection.
    const QDBusMessage opened =
        callService(secretService, QStringLiteral("OpenSession"), {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    QDBusArgument master;
    master.beginStructure();
    master << opened.arguments().value(1).value<QDBusObjectPath>() << QByteArray() << QByteArray("\n")
           << QStringLiteral("text/plain");
    master.endStructure();
    const QDBusMessage unlocked =
        callService(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                    QStringLiteral("UnlockWithMasterPassword"),
                    {QVariant::fromValue(QDBusObjectPath(collection)), QVariant::fromValue(master)});
    ASSERT_EQ(unlocked.type(), QDBusMessage::ReplyMessage) << unlocked.errorMessage().toStdString();
    EXPECT_FALSE(state.isLocked());
}

}  // namespace
