// The transfer keep-alive's sleep lock against a logind stand-in on a private bus: the exact
// Inhibit call, one lock for overlapping transfers of two windows, an end before logind
// answered, and no bus at all.
#include "support/ui/PrivateSessionBus.hpp"
#include "support/HangGuard.hpp"
#include "transfers/TransferKeepAlive.hpp"
#include "platform/ui/LogindSleepInhibitor.hpp"
#include "platform/ui/QtMainExecutor.hpp"
#include "platform/concurrency/Clock.hpp"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// logind's Manager as far as Inhibit goes: each call gets the write end of a fresh pipe, and the
// lock counts as held while any copy of that end is open (the read end then sees no hang-up).
class FakeLogin1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    std::vector<QStringList> calls;
    std::vector<int> lockEnds;
    bool holdReplies = false;

    ~FakeLogin1() override {
        for (int end : lockEnds) ::close(end);
    }

    // Locks whose every holder has let go.
    int released() const {
        int count = 0;
        for (int end : lockEnds) {
            pollfd probe{end, POLLIN, 0};
            if (::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP)) ++count;
        }
        return count;
    }
    int held() const { return static_cast<int>(lockEnds.size()) - released(); }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        calls.push_back({what, who, why, mode});
        int ends[2];
        if (::pipe(ends) != 0) return {};
        lockEnds.push_back(ends[0]);
        QDBusUnixFileDescriptor descriptor(ends[1]);  // duplicates
        ::close(ends[1]);
        if (holdReplies) {
            setDelayedReply(true);
            pending.push_back({connection(), message().createReply(QVariant::fromValue(descriptor))});
            return {};
        }
        return descriptor;
    }

public:
    struct Pending {
        QDBusConnection connection;
        QDBusMessage reply;
    };
    std::vector<Pending> pending;
    void releasePending() {
        for (auto& entry : pending) entry.connection.send(entry.reply);
        pending.clear();
    }
};

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        QDBusConnection service = bus.connect(QStringLiteral("login1"));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1,
                                           QDBusConnection::ExportAllSlots));
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kestrune::testing::kHangGuardMs); }

    // The reply to Inhibit carries a copy of the lock's descriptor. Qt's bus thread drops its hold
    // on that reply only after the answer was handed to the main thread, so the lock ends once the
    // inhibitor closed its copy *and* Qt let go of the reply: wait for that, never expect it at once.
    bool waitForHeld(int count) { return waitFor([&] { return login1.held() == count; }); }

    PrivateSessionBus bus;
    FakeLogin1 login1;
    ManualClock clock;
    QObject context;
    QtMainExecutor executor{context};
};

TEST_F(SleepInhibitorTest, OneLockWithTheFixedTextsHeldUntilTheLastTransferEnds) {
    LogindSleepInhibitor inhibitor(bus.connect(QStringLiteral("client")));
    TransferKeepAlive keepAlive(inhibitor, executor, clock);
    // Two windows' transfers overlap; a status naming an album never reaches logind.
    const auto first = keepAlive.begin("Uploading to Holidays 2024", [] { return std::pair{std::string("1/2"), std::optional(0.5)}; });
    const auto second = keepAlive.begin("Downloading original…", [] { return std::pair{std::string("Verifying"), std::optional<double>()}; });
    ASSERT_TRUE(waitFor([&] { return inhibitor.isHolding(); }));
    ASSERT_EQ(login1.calls.size(), 1u);
    EXPECT_EQ(login1.calls[0], (QStringList{"sleep", "Kestrune", "Kestrune transfer", "block"}));
    // The reply is long gone; the lock lives on in the inhibitor's own descriptor.
    EXPECT_EQ(login1.held(), 1);

    // The ticker reads the newest transfer's status every half second of the clock. Its thread
    // may not be asleep yet on a busy machine, and a sleep begun after the advance would wait a
    // further period: advance only once it sleeps.
    ASSERT_TRUE(clock.waitForSleeps(1, std::chrono::seconds(30)));
    clock.advance(TransferKeepAlive::refreshPeriod);
    ASSERT_TRUE(waitFor([&] { return keepAlive.refreshCount() >= 1; }));
    EXPECT_EQ(keepAlive.lastStatus().first, "Verifying");

    keepAlive.end(first, true);
    EXPECT_EQ(login1.held(), 1);
    keepAlive.end(first, false);  // an ended token ends nothing more
    EXPECT_EQ(login1.held(), 1);
    keepAlive.end(second, false);
    EXPECT_FALSE(inhibitor.isHolding());
    EXPECT_TRUE(waitForHeld(0));
    EXPECT_FALSE(keepAlive.isActive());

    // A later transfer takes a new lock.
    const auto third = keepAlive.begin("Uploading", [] { return std::pair{std::string(), std::optional<double>()}; });
    ASSERT_TRUE(waitFor([&] { return inhibitor.isHolding(); }));
    EXPECT_EQ(login1.calls.size(), 2u);
    keepAlive.end(third, true);
    EXPECT_TRUE(waitForHeld(0));
}

TEST_F(SleepInhibitorTest, AnEndBeforeLogindAnsweredReleasesTheLockWhenItArrives) {
    login1.holdReplies = true;
    LogindSleepInhibitor inhibitor(bus.connect(QStringLiteral("client")));
    QSignalSpy answered(&inhibitor, &LogindSleepInhibitor::answered);
    inhibitor.acquire();
    ASSERT_TRUE(waitFor([&] { return login1.pending.size() == 1; }));
    inhibitor.release();
    login1.releasePending();
    ASSERT_TRUE(waitFor([&] { return answered.count() == 1; }));
    EXPECT_FALSE(inhibitor.isHolding());
    EXPECT_FALSE(answered.at(0).at(0).toBool());
    EXPECT_TRUE(waitForHeld(0));

    // Released and wanted again before the answer: the lock is kept.
    inhibitor.acquire();
    ASSERT_TRUE(waitFor([&] { return login1.pending.size() == 1; }));
    inhibitor.release();
    inhibitor.acquire();
    login1.releasePending();
    ASSERT_TRUE(waitFor([&] { return answered.count() == 2; }));
    EXPECT_TRUE(inhibitor.isHolding());
    EXPECT_EQ(login1.held(), 1);
    inhibitor.release();
    EXPECT_TRUE(waitForHeld(0));
}

TEST_F(SleepInhibitorTest, WithoutLogindOrWithoutABusTheTransferRunsUnlocked) {
    // A bus where nobody serves login1.
    LogindSleepInhibitor noLogind(bus.connect(QStringLiteral("elsewhere")));
    QSignalSpy refused(&noLogind, &LogindSleepInhibitor::answered);
    QDBusConnection::disconnectFromBus(QStringLiteral("login1"));
    noLogind.acquire();
    ASSERT_TRUE(waitFor([&] { return refused.count() == 1; }));
    EXPECT_FALSE(refused.at(0).at(0).toBool());
    EXPECT_FALSE(noLogind.isHolding());

    // No bus at all.
    LogindSleepInhibitor noBus(QDBusConnection(QStringLiteral("never-connected")));
    TransferKeepAlive keepAlive(noBus, executor, clock);
    const auto token = keepAlive.begin("Uploading", [] { return std::pair{std::string(), std::optional<double>()}; });
    EXPECT_TRUE(keepAlive.isActive());
    EXPECT_FALSE(noBus.isHolding());
    keepAlive.end(token, true);
    EXPECT_FALSE(keepAlive.isActive());
}

}  // namespace

#include "SleepInhibitorTest.moc"
