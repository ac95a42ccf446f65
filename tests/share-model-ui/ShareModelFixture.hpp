#pragma once

#include "platform/ui/QtMainExecutor.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/keychain/InMemoryKeychain.hpp"
#include "platform/net/CookieStore.hpp"
#include "platform/net/WebViewCookieStore.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "share-model/ui/ShareServices.hpp"
#include "share-model/ui/ShareViewModel.hpp"
#include "support/HangGuard.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvanePasskeyRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "transfers/TransferKeepAlive.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune::testing {

// Logind does not run here; the model's tests count what the keep-alive asks of its lock (the
// real lock is tested against a logind stand-in on a private bus).
class CountingInhibitor final : public SleepInhibitor {
public:
    void acquire() override {
        ++acquired;
        holding = true;
    }
    void release() override {
        ++released;
        holding = false;
    }
    int acquired = 0;
    int released = 0;
    bool holding = false;
};

// The desktop's browser cannot run here: this one keeps the addresses it was asked to open and
// answers as the test says, or hands them on to the test's browser when one is set.
class RecordingSystemBrowser final : public SystemBrowser {
public:
    bool open(const std::string& url, FailureHandler failed = {}) override {
        SystemBrowser* next = nullptr;
        {
            std::lock_guard lock(mutex_);
            opened_.push_back(url);
            next = next_;
        }
        return next ? next->open(url, std::move(failed)) : handles.load();
    }
    void handOnTo(SystemBrowser* next) {
        std::lock_guard lock(mutex_);
        next_ = next;
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::atomic<bool> handles{true};

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    SystemBrowser* next_ = nullptr;
};

// The sign-in web view's cookies, in memory; a test may hold every delete at a gate, as an engine
// that is slow to remove a cookie would.
class GatedWebViewCookieStore final : public WebViewCookieStore {
public:
    std::vector<HttpCookie> allCookies() override { return store_.allCookies(); }
    void setCookie(const HttpCookie& cookie) override { store_.setCookie(cookie); }
    void deleteCookie(const HttpCookie& cookie) override {
        std::shared_ptr<TestGate> gate;
        {
            std::lock_guard lock(mutex_);
            gate = gate_;
        }
        if (gate) {
            // A clean-up its client stopped as it went lets go, as the engine's time-out would.
            std::stop_callback stopped(currentStopToken(), [gate] { gate->close(); });
            gate->pass();
        }
        store_.deleteCookie(cookie);
    }
    void holdDeletes(std::shared_ptr<TestGate> gate) {
        std::lock_guard lock(mutex_);
        gate_ = std::move(gate);
    }

private:
    InMemoryWebViewCookieStore store_;
    std::mutex mutex_;
    std::shared_ptr<TestGate> gate_;
};

// A window's sharing model against the real HTTPS test server: one library per account, the
// account's passkeys, the real client with its vault over an in-memory keychain, the in-memory
// web-view store, a clock that moves only when told and redirected XDG folders.
class ShareModelFixture : public ::testing::Test {
protected:
    ShareModelFixture() {
        server.addAccount("acct-1", "Ada");
        server.addAccount("acct-2", "Bo");
        keepAlive.setObserver([this](TransferKeepAlive::Token token, const std::string& title,
                                     std::optional<bool> success) {
            keepAliveEvents.push_back((success ? (*success ? "end true " : "end false ") : "begin ") + title + " #" +
                                      std::to_string(token));
        });
    }

    std::unique_ptr<ShareViewModel> makeModel() { return std::make_unique<ShareViewModel>(services); }

    // A saved session of `accountID` in the vault, as a window finds it at start.
    std::string saveSession(const std::string& accountID) {
        const std::string value = server.signIn(accountID);
        EXPECT_TRUE(vault.save(server.sessionCookie(value)));
        return value;
    }

    // Only a guard against a hang: a loaded machine running sanitizer builds takes its time.
    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, static_cast<int>(kestrune::testing::kHangGuard.count()));
    }
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A model restored and idle, with its overview done for `spaceCount` spaces.
    void restoreAndWait(ShareViewModel& model, std::size_t spaceCount) {
        model.restoreSavedSession();
        waitForOverview(model, spaceCount);
    }

    void waitForOverview(ShareViewModel& model, std::size_t spaceCount) {
        ASSERT_TRUE(waitAdvancing([&] {
            return !model.isBusy() && model.isConnected() && model.spaceItemCounts().size() >= spaceCount &&
                   !model.isSpaceOverviewRunning();
        }));
        settle();
    }

    // Waits for `condition`, moving the clock through every back-off the client sleeps.
    bool waitAdvancing(const std::function<bool()>& condition) {
        return QTest::qWaitFor(
            [&] {
                const auto sleeps = clock.sleeps().size();
                if (sleeps > advanced) {
                    clock.advance(clock.sleeps()[advanced]);
                    ++advanced;
                }
                return condition();
            },
            kestrune::testing::kHangGuardMs);
    }
    std::size_t advanced = 0;

    static std::string errorText(const std::exception_ptr& error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            return failure.what();
        }
        return {};
    }

    RedirectedRoots roots;
    ZorvaneTestServer server;
    ZorvaneAccountLibraries libraries{server};
    ZorvanePasskeyRoutes passkeyRoutes{server};
    ManualClock clock;
    CookieStore sharedCookies;
    GatedWebViewCookieStore webView;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    ZorvaneShareSessionVault vault{std::make_shared<ZorvaneShareSystemKeychain>(keychain), server.origin()};
    InMemoryKeychain recordKeychain;
    UserDefaults defaults{roots.root() / "defaults.json"};
    QObject keepAliveContext;
    QtMainExecutor keepAliveExecutor{keepAliveContext};
    CountingInhibitor inhibitor;
    TransferKeepAlive keepAlive{inhibitor, keepAliveExecutor, clock};
    std::vector<std::string> keepAliveEvents;
    int shortcutUpdates = 0;
    RecordingSystemBrowser browser;
    std::function<ZorvaneShareSettings()> settingsSource = [this] { return server.settings(); };
    ShareServices services{[this] { return settingsSource(); },
                              server.sessionConfiguration(),
                              [this]() -> ZorvaneShareSessionVault& { return vault; },
                              sharedCookies,
                              webView,
                              clock,
                              recordKeychain,
                              defaults,
                              keepAlive,
                              [this] { ++shortcutUpdates; },
                              browser};
};

}  // namespace kestrune::testing
