#pragma once

#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/keychain/InMemoryKeychain.hpp"
#include "platform/net/CookieStore.hpp"
#include "platform/net/WebViewCookieStore.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// A sharing client against the real HTTPS test server, with the shared stores it touches, an
// in-memory keychain, a queue for main-thread callbacks and a clock that moves only when told.
class ShareClientFixture : public ::testing::Test {
protected:
    ShareClientFixture() { server.addAccount("acct-1", "  Ada  "); }

    std::unique_ptr<ZorvaneShareClient> makeClient(std::optional<HttpCookie> isolated = std::nullopt) {
        auto client = std::make_unique<ZorvaneShareClient>(
            ZorvaneShareClient::Dependencies{server.settings(), server.sessionConfiguration(), vault, sharedCookies,
                                             webView, mainExecutor, clock},
            std::move(isolated));
        client->setOnSessionInvalidated([this] { ++sessionInvalidatedCalls; });
        return client;
    }

    // A client signed in with a fresh session of acct-1; returns that session's cookie value.
    std::string connectWithNewSession(ZorvaneShareClient& client) {
        const std::string value = server.signIn("acct-1");
        client.connect(ZorvaneShareSessionSource::cookie(server.sessionCookie(value)));
        return value;
    }

    std::optional<std::string> vaultPayload() const {
        const auto item = keychain->read(ZorvaneShareSessionVault::keychainService, ZorvaneShareSessionVault::keychainAccount);
        if (!item.data) return std::nullopt;
        return std::string(item.data->begin(), item.data->end());
    }
    void removeVaultItem() {
        keychain->deleteItem(ZorvaneShareSessionVault::keychainService, ZorvaneShareSessionVault::keychainAccount);
    }
    std::optional<std::string> vaultValue() {
        const auto cookie = vault.load();
        return cookie ? std::optional(cookie->value) : std::nullopt;
    }

    std::vector<std::string> sessionValuesIn(WebViewCookieStore& store) {
        std::vector<std::string> values;
        for (const auto& cookie : store.allCookies()) {
            if (cookie.name == ZorvaneTestServer::sessionCookieName) values.push_back(cookie.value);
        }
        return values;
    }

    // Runs `body` in a task, advancing the clock through every back-off it waits for; with
    // `runMain`, also running what it posts to the main thread meanwhile (for work that waits
    // until its posts were delivered).
    template <class T>
    T runAdvancing(std::function<T()> body, bool runMain = false) {
        // Counted before the task starts: a task quick to its first sleep must not be missed.
        std::size_t advanced = clock.sleeps().size();
        Task<T> task(std::move(body));
        while (!task.isDone()) {
            if (runMain) mainExecutor.drain();
            if (clock.waitForSleeps(advanced + 1, std::chrono::milliseconds(20))) {
                clock.advance(clock.sleeps()[advanced]);
                ++advanced;
            }
        }
        return task.value();
    }

    static std::optional<ZorvaneShareError::Kind> errorKind(const std::function<void()>& body) {
        try {
            body();
        } catch (const ZorvaneShareError& error) {
            return error.kind();
        }
        return std::nullopt;
    }

    std::size_t drainMain() { return mainExecutor.drain(); }

    // The clients keep upload states and download-link keys under the data home: never the real one.
    RedirectedRoots fixtureRoots;
    ZorvaneTestServer server;
    ManualClock clock;
    QueueMainExecutor mainExecutor;
    CookieStore sharedCookies;
    InMemoryWebViewCookieStore webView;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    ZorvaneShareSessionVault vault{std::make_shared<ZorvaneShareSystemKeychain>(keychain), server.origin()};
    std::atomic<int> sessionInvalidatedCalls{0};
};

}  // namespace kestrune::testing
