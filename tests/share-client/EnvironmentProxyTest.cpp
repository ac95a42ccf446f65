// The sharing client behind a proxy that the environment names (the default), against the HTTPS
// test server: the proxy's own reply to CONNECT must never count as the server's answer.
#include "support/ShareClientFixture.hpp"

#include "support/ConnectTestProxy.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"
#include "support/ZorvaneLibraryServerState.hpp"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class EnvironmentProxyTest : public ShareClientFixture {
protected:
    EnvironmentProxyTest() {
        mountLibraryRoutes(server, library);
        library.setPersonalVault("vault", "album-default");
        library.addItem("vault", {{"id", "i1"}, {"kind", "photo"}, {"name", "a.jpg"}});
        server.addAccount("acct-2", "Mallory");
        // A session of another account that the proxy tries to slip into the client's jar.
        planted = server.signIn("acct-2");
        proxy.addReplyField("Set-Cookie: " + std::string(ZorvaneTestServer::sessionCookieName) + "=" + planted +
                            "; Secure; HttpOnly; Path=/");
        proxy.addReplyField("Set-Cookie: proxy_tracker=1; Path=/");
    }

    ~EnvironmentProxyTest() override {
        // The library state and the proxy go before the server that calls into them.
        proxy.stop();
        server.http().stop();
    }

    std::unique_ptr<ZorvaneShareClient> makeProxiedClient(std::optional<HttpCookie> isolated = std::nullopt) {
        auto configuration = server.sessionConfiguration();
        configuration.useEnvironmentProxy = true;
        return std::make_unique<ZorvaneShareClient>(
            ZorvaneShareClient::Dependencies{server.settings(), configuration, vault, sharedCookies, webView,
                                             mainExecutor, clock},
            std::move(isolated));
    }

    // Every session cookie value the client's own jar holds.
    static std::vector<std::string> jarValues(ZorvaneShareClient& client) {
        std::vector<std::string> values;
        for (const auto& cookie : client.authenticatedTransport().session()->cookieStore()->allCookies()) {
            values.push_back(cookie.name + "=" + cookie.value);
        }
        return values;
    }

    ZorvaneLibraryServerState library{std::string(HttpsTestServer::mediaHost)};
    ConnectTestProxy proxy{{std::string(HttpsTestServer::originHost), std::string(HttpsTestServer::mediaHost)}};
    ScopedProxyEnvironment environment{proxy.url()};
    std::string planted;
};

}  // namespace

TEST_F(EnvironmentProxyTest, ConnectKeepsTheAccountItWasGivenAndSavesOnlyItsSession) {
    auto client = makeProxiedClient();
    const std::string value = server.signIn("acct-1");
    client->connect(ZorvaneShareSessionSource::cookie(server.sessionCookie(value)));
    client->libraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all, {});

    EXPECT_FALSE(proxy.connectTargets().empty()) << "the requests went through the proxy";
    EXPECT_EQ(client->currentAccountID(), "acct-1");
    EXPECT_EQ(client->currentUsername(), "Ada");
    EXPECT_EQ(vaultValue(), value);
    EXPECT_EQ(jarValues(*client), std::vector<std::string>{std::string(ZorvaneTestServer::sessionCookieName) + "=" + value});
    for (const auto& request : server.http().requests()) {
        EXPECT_EQ(request.cookie(ZorvaneTestServer::sessionCookieName), value) << request.path;
        EXPECT_FALSE(request.cookie("proxy_tracker")) << request.path;
    }
    EXPECT_TRUE(server.isActive(planted));
}

TEST_F(EnvironmentProxyTest, TheMediaAddressRequestSeesTheServersRedirect) {
    auto client = makeProxiedClient();
    const std::string value = connectWithNewSession(*client);
    // The request opens a tunnel of its own, so it is the one that meets the proxy's reply.
    proxy.closeTunnels();
    const auto tunnels = proxy.connectTargets().size();
    const Url signedURL = client->signedMediaViewURL("i1");
    EXPECT_EQ(signedURL.host(), HttpsTestServer::mediaHost);
    EXPECT_EQ(signedURL.path(), "/media/view/i1");
    EXPECT_EQ(proxy.connectTargets().size(), tunnels + 1);
    EXPECT_EQ(jarValues(*client), std::vector<std::string>{std::string(ZorvaneTestServer::sessionCookieName) + "=" + value});
    EXPECT_FALSE(client->authenticatedTransport().isInvalidated());
}
