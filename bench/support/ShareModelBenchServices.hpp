#pragma once
// The process-wide pieces a window's sharing model needs, pointed at the in-process test server:
// an empty keychain and cookie stores, defaults in a file of the caller's, a keep-alive that takes
// no sleep lock and a browser that opens nothing. The bare clients the benchmarks compare against
// use the same vault and cookie stores.
#include "platform/ui/QtMainExecutor.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/keychain/InMemoryKeychain.hpp"
#include "platform/net/CookieStore.hpp"
#include "platform/net/WebViewCookieStore.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "share-model/ui/ShareServices.hpp"
#include "support/NoSystemBrowser.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "transfers/TransferKeepAlive.hpp"
#include "platform/power/SleepInhibitor.hpp"

#include <QObject>

#include <filesystem>
#include <memory>
#include <utility>

namespace kestrune::bench {

// Members refer to one another. The server is the in-process one, or one in another process
// reached through its settings and session configuration.
struct ShareModelBenchServices {
    ShareModelBenchServices(testing::ZorvaneTestServer& testServer, const std::filesystem::path& defaultsFile)
        : ShareModelBenchServices(testServer.settings(), testServer.sessionConfiguration(), defaultsFile) {}
    ShareModelBenchServices(ZorvaneShareSettings serverSettings, HttpSessionConfiguration serverConfiguration,
                            const std::filesystem::path& defaultsFile)
        : settings(std::move(serverSettings)), configuration(std::move(serverConfiguration)), defaults(defaultsFile) {}

    // The real sleep lock talks to logind; a benchmark needs none.
    class NoLock final : public SleepInhibitor {
    public:
        void acquire() override {}
        void release() override {}
    };

    const ZorvaneShareSettings settings;
    const HttpSessionConfiguration configuration;
    CookieStore sharedCookies;
    InMemoryWebViewCookieStore webView;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    ZorvaneShareSessionVault vault{std::make_shared<ZorvaneShareSystemKeychain>(keychain), settings.origin};
    InMemoryKeychain recordKeychain;
    UserDefaults defaults;
    QObject keepAliveContext;
    QtMainExecutor keepAliveExecutor{keepAliveContext};
    NoLock lock;
    NoSystemBrowser browser;
    TransferKeepAlive keepAlive{lock, keepAliveExecutor, SystemClock::shared()};
    ShareServices services{[this] { return settings; },
                              configuration,
                              [this]() -> ZorvaneShareSessionVault& { return vault; },
                              sharedCookies,
                              webView,
                              SystemClock::shared(),
                              recordKeychain,
                              defaults,
                              keepAlive,
                              [] {},
                              browser};
};

}  // namespace kestrune::bench
