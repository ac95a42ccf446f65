// The development build's trust: the two environment values, read into a session configuration
// that reaches a test server on this machine with verification on.
#include "platform/net/DevelopmentTrust.hpp"
#include "platform/net/HttpTransportError.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Runs parse on each row and compares either the two entry lists that applyTo fills or a part of
// the error text. A filled error means parse has to throw; an empty one means it has to return a
// value.
TEST(DevelopmentTrust, ReadsTheMappingsAndRefusesWhatCannotBeUsed) {
    TemporaryDirectory folder;
    // Just the opening line of a PEM file. The rows that name it still have to be accepted, so
    // parse must not depend on a complete certificate being there.
    writeFile(folder / "ca.pem", std::string("-----BEGIN CERTIFICATE-----\n"));
    const std::string ca = (folder / "ca.pem").string();
    struct Row {
        const char* name;
        std::optional<std::string> caFile;
        std::optional<std::string> resolve;
        std::vector<std::string> resolveEntries;
        std::vector<std::string> connectToEntries;
        // Empty: read without error.
        std::string error;
    };
    // Accepted rows come first, then the refused ones. Ports 0 and 65536 lie just outside the
    // range, and "+443" is there because a lenient number parser would take the sign.
    const std::vector<Row> rows = {
        {"origin and media host on the server's port, the media host's 443 sent there too", ca,
         "share.kestrune.test:40123, Media.Kestrune.Test:40123,media.kestrune.test:443:40123",
         {"share.kestrune.test:40123:127.0.0.1", "media.kestrune.test:40123:127.0.0.1"},
         {"media.kestrune.test:443:127.0.0.1:40123"}, ""},
        {"a CA file alone", ca, std::nullopt, {}, {}, ""},
        {"mappings alone", std::nullopt, "h.test:8443", {"h.test:8443:127.0.0.1"}, {}, ""},
        {"a local port equal to the port is a plain mapping", std::nullopt, "h.test:8443:8443",
         {"h.test:8443:127.0.0.1"}, {}, ""},
        {"a CA file that is not there", (folder / "missing.pem").string(), std::nullopt, {}, {},
         "KESTRUNE_DEV_CA_FILE: \"" + (folder / "missing.pem").string() + "\" is not a file"},
        {"a folder as CA file", folder.path().string(), std::nullopt, {}, {}, "is not a file"},
        {"no port", ca, "share.kestrune.test", {}, {}, "KESTRUNE_DEV_RESOLVE: \"share.kestrune.test\" is not a mapping"},
        {"an empty entry between two", ca, "a.test:1,,b.test:2", {}, {}, "\"\" is an empty entry"},
        {"a trailing comma", ca, "a.test:1,", {}, {}, "is an empty entry"},
        {"port zero", ca, "a.test:0", {}, {}, "\"a.test:0\" has no port between 1 and 65535"},
        {"port too large", ca, "a.test:65536", {}, {}, "has no port between 1 and 65535"},
        {"a signed port", ca, "a.test:+443", {}, {}, "has no port between 1 and 65535"},
        {"a bad local port", ca, "a.test:443:x", {}, {}, "has no local port between 1 and 65535"},
        {"four fields", ca, "a.test:443:127.0.0.1:8443", {}, {}, "is not a mapping"},
        {"an address entry smuggled into the host", ca, "a.test 127.0.0.2:443", {}, {}, "has no usable host name"},
        {"an empty label", ca, "a..test:443", {}, {}, "has no usable host name"},
        {"a label starting with a hyphen", ca, "-a.test:443", {}, {}, "has no usable host name"},
        {"an IPv6 literal", ca, "[::1]:443", {}, {}, "is not a mapping"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            const auto trust = DevelopmentTrust::parse(row.caFile, row.resolve);
            // Reached only when parse returned, so a row that expects an error fails here instead
            // of passing unnoticed.
            ASSERT_EQ(row.error, "");
            ASSERT_TRUE(trust.has_value());
            HttpSessionConfiguration configuration;
            trust->applyTo(configuration);
            EXPECT_EQ(configuration.resolve, row.resolveEntries);
            EXPECT_EQ(configuration.connectTo, row.connectToEntries);
            EXPECT_EQ(configuration.caCertificatesFile, row.caFile ? std::optional<std::filesystem::path>(*row.caFile)
                                                                    : std::nullopt);
            EXPECT_FALSE(configuration.caCertificatesPem.has_value());
        } catch (const DevelopmentTrustError& error) {
            // Needed before the search below: an empty string is found in any message, so an
            // unexpected error would otherwise pass.
            ASSERT_NE(row.error, "") << error.what();
            EXPECT_NE(std::string(error.what()).find(row.error), std::string::npos) << error.what();
        }
    }
    // Nothing set, or only empty values: nothing to add.
    EXPECT_EQ(DevelopmentTrust::parse(std::nullopt, std::nullopt), std::nullopt);
    // A value of one space counts as empty too.
    EXPECT_EQ(DevelopmentTrust::parse(std::string(), std::string(" ")), std::nullopt);
}

TEST(DevelopmentTrust, ASessionWithItReachesTheTestServerByNameWithVerificationOn) {
    HttpsTestServer server;
    server.route("GET", "/hello", [](const TestRequest&, TestResponse& response) { response.setText("hello"); });
    const std::string port = std::to_string(server.port());
    // The origin keeps the server's own port, while the media host's 443 is redirected to it, so
    // both kinds of mapping are used on a real connection.
    const auto trust = DevelopmentTrust::parse(server.caCertificateFile().string(),
                                               "share.kestrune.test:" + port + ",media.kestrune.test:443:" + port);
    ASSERT_TRUE(trust);
    HttpSessionConfiguration configuration;
    // A proxy set in the environment of the test run must not come between the session and the
    // local server.
    configuration.useEnvironmentProxy = false;
    trust->applyTo(configuration);
    HttpSession session(configuration);
    EXPECT_EQ(session.send(HttpRequest("GET", server.url("/hello"))).bodyText(), "hello");
    // Without a port in the address, https means 443, so this request arrives only through the
    // second mapping.
    EXPECT_EQ(session.send(HttpRequest("GET", Url::parse("https://media.kestrune.test/hello"))).bodyText(), "hello");
    // A mapping changes where the connection goes, not the host that is asked for.
    EXPECT_EQ(server.requests().back().host, "media.kestrune.test");

    // The same mappings with another CA: the server's certificate is refused.
    HttpsTestServer other;
    HttpSessionConfiguration untrusted;
    untrusted.useEnvironmentProxy = false;
    // The name still maps to the first server, so the CA is what differs from the session above.
    DevelopmentTrust::parse(other.caCertificateFile().string(), "share.kestrune.test:" + port)->applyTo(untrusted);
    HttpSession refusing(untrusted);
    try {
        refusing.send(HttpRequest("GET", server.url("/hello")));
        ADD_FAILURE() << "a server signed by another CA was trusted";
    } catch (const HttpTransportError& error) {
        // The kind matters: a connection that failed for another reason would also throw, but
        // would say nothing about the certificate.
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::tls);
    }
}

}  // namespace
