// Runs one upload through the sharing client in a process of its own, so a test can kill it
// anywhere and start it again on the same data folder, as a crash and a relaunch would.
// Usage: kestrune_upload_once PORT CA_FILE DATA_FOLDER SESSION_COOKIE FILE SPACE [STOP_AT]
// Every progress report goes to stdout at once, one line each ("progress <fraction> <text>"),
// then "ok <item id> <sha256>" (exit 0) or "error <what>" (exit 1). Arguments it cannot use: exit 2.
// With STOP_AT, the process stops itself (SIGSTOP) right after reporting a progress text that
// begins with it, or with "ok" right after the result line and before it acknowledges the outcome,
// so that a test can kill it at exactly that point.
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/keychain/InMemoryKeychain.hpp"
#include "platform/net/CookieStore.hpp"
#include "platform/net/HttpCookie.hpp"
#include "platform/net/WebViewCookieStore.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-client/ZorvaneShareSessionSource.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "transfers/ZorvaneUploadSource.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

using namespace kestrune;

namespace {

constexpr const char* kOriginHost = "share.kestrune.test";
constexpr const char* kMediaHost = "media.kestrune.test";

// Progress must leave the process the moment it is reported: the test may kill right after.
class InlineMainExecutor final : public MainExecutor {
public:
    void post(std::function<void()> work) override { work(); }
    bool isMainThread() const override { return true; }
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fputs("usage: kestrune_upload_once PORT CA_FILE DATA_FOLDER SESSION_COOKIE FILE SPACE [STOP_AT]\n",
                   stderr);
        return 2;
    }
    const std::string port = argv[1];
    const std::filesystem::path caFile = argv[2];
    const std::filesystem::path dataFolder = argv[3];
    const std::string sessionValue = argv[4];
    const std::filesystem::path file = argv[5];
    const std::string space = argv[6];
    const std::optional<std::string> stopAt = argc == 8 ? std::optional<std::string>(argv[7]) : std::nullopt;

    std::ifstream ca(caFile, std::ios::binary);
    if (!ca) {
        std::fputs("cannot read the CA file\n", stderr);
        return 2;
    }
    // The upload records and the staged chunks live here, exactly where the tests' roots put them.
    DirectoryRoots::shared().redirect(dataFolder);

    HttpSessionConfiguration configuration;
    configuration.caCertificatesPem = std::string(std::istreambuf_iterator<char>(ca), std::istreambuf_iterator<char>());
    for (const char* host : {kOriginHost, kMediaHost}) {
        configuration.resolve.push_back(std::string(host) + ":" + port + ":127.0.0.1");
    }
    configuration.useEnvironmentProxy = false;

    const std::string origin = std::string("https://") + kOriginHost + ":" + port;
    ZorvaneShareSessionVault vault(std::make_shared<ZorvaneShareSystemKeychain>(std::make_shared<InMemoryKeychain>()),
                                   Url::parse(origin));
    CookieStore cookies;
    InMemoryWebViewCookieStore webView;
    InlineMainExecutor executor;
    ZorvaneShareClient client(ZorvaneShareClient::Dependencies{ZorvaneShareSettings::make(origin, kMediaHost, "the test server"),
                                                               configuration, vault, cookies, webView, executor,
                                                               SystemClock::shared()});
    HttpCookie cookie;
    cookie.name = "__Host-zorvane_session";
    cookie.value = sessionValue;
    cookie.domain = kOriginHost;
    cookie.hostOnly = true;
    cookie.secure = true;
    cookie.httpOnly = true;
    cookie.created = Date::now();
    auto report = [&](const std::string& text, double fraction) {
        say("progress " + std::to_string(fraction) + " " + text);
        if (stopAt && text.rfind(*stopAt, 0) == 0) std::raise(SIGSTOP);
    };
    try {
        Task<void>([&] {
            client.connect(ZorvaneShareSessionSource::cookie(cookie));
            ZorvaneUploadReceipt receipt =
                client.upload(file, space, std::nullopt, ZorvaneUploadSource::fileURL(file), report);
            say("ok " + receipt.outcome().itemId.value_or("") + " " + receipt.outcome().sha256);
            if (stopAt == "ok") std::raise(SIGSTOP);
            receipt.acknowledge();
        }).value();
        return 0;
    } catch (const std::exception& error) {
        say(std::string("error ") + error.what());
    } catch (...) {
        say("error unknown");
    }
    return 1;
}
