// The intents against a real Secret Service (scripts/keyring-test.sh): while the default
// collection is locked an album query answers that an unlock is needed, and never reads the
// keychain, so no unlock prompt comes up.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "platform/keychain/LibsecretKeychain.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "platform/ui/ProtectedDataState.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <cstdlib>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;
using Outcome = KestruneIntentService::Outcome;

// Locks and unlocks the real default collection around an album query and checks how the intent
// service answers. The fixture speaks to the Secret Service in plain D-Bus calls through
// callSecrets, while the service under test reaches the same keyring through its own keychain and
// lock state classes. The query first has to succeed with the collection open, so that the later
// refusal is down to the lock. After the locked query, the server's request count, the lock state
// and the number of prompts must show that nothing was touched. TearDown opens the collection
// again before it removes the saved session.
const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString secretsRoot = QStringLiteral("/org/freedesktop/secrets");
const QString secretService = QStringLiteral("org.freedesktop.Secret.Service");

// Blocks until the reply is there. A failure comes back as an error message and not as an
// exception, so callers check the type or read the arguments with a fallback. The variants must
// carry the exact D-Bus types, as the call's signature is made from them.
QDBusMessage callSecrets(const QString& path, const QString& interface, const QString& member,
                         const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(secrets, path, interface, member);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block);
}

class IntentKeyring : public ShareModelFixture {
protected:
    void SetUp() override {
        // Only the exact value 1 lets the test run, so an ordinary test run does not lock the
        // keyring of the person at the machine. The skip comes before collection_ is set, and
        // TearDown relies on that.
        const char* required = std::getenv("KESTRUNE_REQUIRE_SECRET_SERVICE");
        if (required == nullptr || std::string(required) != "1") {
            GTEST_SKIP() << "locks the default collection: runs in scripts/keyring-test.sh only";
        }
        const QDBusMessage alias = callSecrets(secretsRoot, secretService, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
        ASSERT_EQ(alias.type(), QDBusMessage::ReplyMessage) << alias.errorMessage().toStdString();
        collection_ = alias.arguments().value(0).value<QDBusObjectPath>().path();
        // The Secret Service answers with the path "/" when no collection has the alias.
        ASSERT_NE(collection_, QStringLiteral("/"));
        fs::create_directories(roots.root() / "library");
    }
    void TearDown() override {
        // Runs after a skipped SetUp too. An empty path means that no collection was found, so
        // there is nothing to unlock or remove.
        if (collection_.isEmpty()) return;
        // Has to come first: the test leaves the collection locked, and an item can only be
        // removed without a prompt once it is open.
        unlock();
        realVault_.remove();
    }

    bool collectionLocked() const {
        const QDBusMessage reply =
            callSecrets(collection_, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                        {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
        // Get wraps the property in a variant, so the value is unpacked twice. An error reply has
        // no argument and reads as false, so it cannot pass for a locked collection.
        return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    }
    // A prompt lives as an object under this path until its caller leaves the bus.
    static int promptObjects() {
        const QDBusMessage reply = callSecrets(secretsRoot + QStringLiteral("/prompt"),
                                               QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                               QStringLiteral("Introspect"), {});
        // Counts the named child nodes in the introspection XML: two waiting prompts are two
        // children and give 2. Without a first argument in the reply the text is empty and the
        // count is 0.
        return static_cast<int>(reply.arguments().value(0).toString().count(QStringLiteral("<node name=")));
    }
    void lock() {
        // Lock takes a list of object paths, hence the list of one.
        const QDBusMessage locked = callSecrets(secretsRoot, secretService, QStringLiteral("Lock"),
                                                {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection_)})});
        ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
        // A normal reply alone is no proof, because Lock may also answer with a prompt still to be
        // completed; so the property is read back.
        ASSERT_TRUE(collectionLocked());
    }
    // With the password keyring-test.sh fed the daemon (its newline included), over the daemon's
    // own interface, as the keyring's own check does.
    void unlock() {
        // The "plain" algorithm needs no key exchange, so its input is an empty string. The
        // reply's second argument is the path of the session, which the secret below has to name.
        const QDBusMessage opened = callSecrets(secretsRoot, secretService, QStringLiteral("OpenSession"),
                                                {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
        QDBusArgument master;
        // Builds the Secret Service's secret structure: session, parameters, value, content type.
        // Order and types make up the signature, so neither may change. The parameters stay empty
        // because a plain session does not encrypt.
        master.beginStructure();
        master << opened.arguments().value(1).value<QDBusObjectPath>() << QByteArray() << QByteArray("\n")
               << QStringLiteral("text/plain");
        master.endStructure();
        const QDBusMessage unlocked =
            callSecrets(secretsRoot, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                        QStringLiteral("UnlockWithMasterPassword"),
                        {QVariant::fromValue(QDBusObjectPath(collection_)), QVariant::fromValue(master)});
        ASSERT_EQ(unlocked.type(), QDBusMessage::ReplyMessage) << unlocked.errorMessage().toStdString();
    }

    QString collection_;
    // The session is stored through libsecret in the real keyring, so a read while the collection
    // is locked would meet the real lock.
    ZorvaneShareSessionVault realVault_{std::make_shared<ZorvaneShareSystemKeychain>(std::make_shared<LibsecretKeychain>()),
                                        server.origin()};
    // Apart from the vault and the empty callback, the parts come from the fixture. The vault is
    // handed out by reference, so the services read the very session that the test saves.
    ShareServices realServices_{[this] { return server.settings(); },
                                   server.sessionConfiguration(),
                                   [this]() -> ZorvaneShareSessionVault& { return realVault_; },
                                   sharedCookies,
                                   webView,
                                   clock,
                                   recordKeychain,
                                   defaults,
                                   keepAlive,
                                   [] {},
                                   browser};
    // No logind here: the keyring alone decides.
    ProtectedDataState protectedData_{QDBusConnection(QStringLiteral("no-system-bus")), QDBusConnection::sessionBus()};
    KestruneIntentNavigation intents_{clock};
    KestruneLivePhotoContext context_{clock};
    FolderPhotoLibrary library_{roots.root() / "library"};
    // Comes last because it is built from the members above. The lock state is passed as a
    // function and not as a value, so the same service can meet an open and then a locked
    // collection.
    KestruneIntentService service_{{realServices_, [this]() -> PhotoLibrary& { return library_; },
                                    [this] { return protectedData_.isLocked(); }, intents_, context_,
                                    roots.root() / "exports"}};
};

TEST_F(IntentKeyring, ALockedDefaultCollectionAnswersUnlockRequiredWithoutAPrompt) {
    libraries.library("acct-1").addPersonalAlbum("p-1", "Holiday");
    // Saved while the collection is still open; the album belongs to the same account, so the
    // first query has something to list.
    ASSERT_TRUE(realVault_.save(server.sessionCookie(server.signIn("acct-1"))));
    const auto query = [this] {
        std::optional<Outcome> outcome;
        service_.perform(KestruneIntentService::Method::suggestedAlbums, {},
                         [&outcome](const Outcome& answer) { outcome = answer; });
        EXPECT_TRUE(waitAdvancing([&] { return outcome.has_value(); }));
        // An empty error name stands for success, so a missing answer gets an error name of its
        // own and cannot pass for one.
        return outcome.value_or(Outcome{QStringLiteral("no answer"), {}, {}});
    };
    // Unlocked, the saved session lists the album.
    const Outcome open = query();
    ASSERT_TRUE(open.errorName.isEmpty()) << open.message.toStdString();
    // The first value holds the rows of albums. Reading it with value(0) gives an empty list when
    // there is none, which fails here without an out-of-range access.
    ASSERT_FALSE(open.values.value(0).value<QList<QStringList>>().isEmpty());

    lock();
    // Taken after the open query, whose requests would otherwise be counted against the locked
    // one.
    const auto requests = server.http().requests().size();
    const Outcome locked = query();
    EXPECT_EQ(locked.errorName, KestruneIntentService::unlockRequiredError);
    EXPECT_EQ(locked.message, QStringLiteral("Unlock your device to access Kestrune albums."));
    EXPECT_EQ(server.http().requests().size(), requests);
    // The keychain was not asked: the collection is as locked as it was, with no prompt waiting.
    EXPECT_TRUE(collectionLocked());
    // This process is still on the bus, so a prompt raised by the query would still be there to
    // count.
    EXPECT_EQ(promptObjects(), 0);
}

}  // namespace
}  // namespace kestrune
