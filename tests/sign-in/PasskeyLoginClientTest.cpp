// The in-app passkey login against the test server's login routes: begin and finish, the
// ceremony cookie carried by hand, each answer's origin, and the session cookie check.
#include "sign-in/Base64URL.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvanePasskeyLoginClient.hpp"
#include "support/ZorvanePasskeyLoginRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// The fixture joins a test server, its passkey login routes and the client under test. A login
// runs in two steps: beginLogin fetches a challenge and a ceremony cookie, then finishLogin sends
// an assertion for that challenge with the cookie and returns the session cookie. Tests script
// faults into either route, compare the error text the client gives, and read the server's request
// log to see what was sent or held back. The ceremony cookie is tied to one ceremony ID and is
// spent by the first finish.
constexpr const char* kBeginPath = "/api/auth/passkey/login/begin";
constexpr const char* kFinishPath = "/api/auth/passkey/login/finish";
const std::string kCredentialID = base64URLEncode(std::string_view("credential-1"));

class PasskeyLoginClientTest : public ::testing::Test {
protected:
    // Registers one account and one credential bound to it. The assertion helper names the same
    // credential ID and account, which lets an unchanged assertion log in.
    PasskeyLoginClientTest() {
        server.addAccount("acct-1", "Ada");
        routes.addCredential(kCredentialID, "acct-1");
    }

    // The assertion an authenticator would give for `challenge`.
    ZorvanePasskeyAssertionCredential assertion(const std::string& challenge,
                                                const std::string& type = "webauthn.get") const {
        // The client data repeats the server's challenge and origin, as a browser's would. The
        // type is a parameter so that a row can pass "webauthn.create" and have the server refuse
        // the finish.
        const std::string clientData =
            nlohmann::json{{"type", type}, {"challenge", challenge}, {"origin", server.origin().origin()}}.dump();
        ZorvanePasskeyAssertionCredential credential;
        credential.id = kCredentialID;
        credential.rawId = kCredentialID;
        credential.response.clientDataJSON = base64URLEncode(std::string_view(clientData));
        // Authenticator data and signature are fixed texts, not the result of any signing; what
        // the tests vary is the client data and the credential ID.
        credential.response.authenticatorData = base64URLEncode(std::string_view("authenticator-data"));
        credential.response.signature = base64URLEncode(std::string_view("signature"));
        credential.response.userHandle = base64URLEncode(std::string_view("acct-1"));
        return credential;
    }

    // Turns a thrown passkey error into its user-facing text. Without a throw it returns a marker
    // that no expected text equals, so a missing error fails the comparison. Exceptions of other
    // types pass through.
    static std::string errorText(const std::function<void()>& body) {
        try {
            body();
        } catch (const ZorvanePasskeyError& error) {
            return error.errorDescription();
        }
        return "(no error)";
    }

    std::size_t requestsTo(std::string_view host) {
        std::size_t count = 0;
        // The comparison yields 0 or 1, so the sum is the number of requests recorded for that
        // host.
        for (const auto& request : server.http().requests()) count += request.host == host;
        return count;
    }

    // Members are built in this order: the routes hold on to the server and the client takes its
    // origin and session settings, so the server must stay first.
    ZorvaneTestServer server;
    ZorvanePasskeyLoginRoutes routes{server};
    ZorvanePasskeyLoginClient client{server.origin(), server.sessionConfiguration()};
};

TEST_F(PasskeyLoginClientTest, LogsInSendingOnlyTheCeremonyCookie) {
    const auto ceremony = client.beginLogin();
    EXPECT_EQ(ceremony.publicKey.rpId, "share.kestrune.test");
    EXPECT_FALSE(ceremony.publicKey.allowCredentials);
    // The challenge is read from the server's side and compared with the one the client decoded,
    // which shows that the ceremony ID leads to the same ceremony at both ends.
    const std::string challenge = routes.loginChallenge(ceremony.ceremonyID);
    EXPECT_EQ(ceremony.publicKey.challenge, challenge);

    const HttpCookie session = client.finishLogin(ceremony.ceremonyID, assertion(challenge));
    EXPECT_EQ(session.name, "__Host-zorvane_session");
    EXPECT_EQ(server.session(session.value)->accountID, "acct-1");
    // Exactly one session was issued, it is the one returned, and the ceremony is closed
    // afterwards.
    EXPECT_EQ(routes.loginSessions(), std::vector<std::string>{session.value});
    EXPECT_EQ(routes.openLoginCeremonies(), 0u);

    const auto begins = server.http().requestsTo("POST", kBeginPath);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].body, "{}");
    EXPECT_FALSE(begins[0].headers.contains("Cookie"));
    EXPECT_EQ(begins[0].headers.value("Content-Type"), "application/json");
    const auto finishes = server.http().requestsTo("POST", kFinishPath);
    ASSERT_EQ(finishes.size(), 1u);
    // Comparing the whole list of Cookie headers proves that there is a single header holding this
    // one cookie and nothing else.
    EXPECT_EQ(finishes[0].headers.values("Cookie"),
              std::vector<std::string>{"__Host-zorvane_webauthn=" + routes.ceremonyCookieValue(ceremony.ceremonyID)});
    EXPECT_FALSE(finishes[0].headers.contains("X-CSRF-Token"));
}

TEST_F(PasskeyLoginClientTest, FailedAnswersGiveTheirErrors) {
    // Rows append a path without its leading slash, which relies on this text ending in one.
    const std::string elsewhere = server.http().elsewhereOrigin().toString();
    // An absent fault lets the route answer by itself, and an empty sessionCookieLine leaves the
    // session cookie as the server normally writes it.
    struct Row {
        const char* name;
        std::optional<TestFault> beginFault;
        std::optional<TestFault> finishFault;
        std::function<std::string(const std::string&)> sessionCookieLine;
        std::string clientDataType = "webauthn.get";
        std::string error;
    };
    const std::string invalidOrigin = "The passkey response was invalid: session cookie origin is invalid";
    // A refusal shows the code from detail.code if there is one, otherwise the HTTP status. The
    // redirects use 307, which keeps method and body, so a client that followed one would repeat
    // the POST at the other host. A session cookie without HttpOnly and one with an empty value
    // both give the origin error.
    const Row rows[] = {
        {"begin refused with a code", TestFault::answer(403, R"({"detail":{"code":"login_disabled"}})"), {}, {}, "webauthn.get",
         "Passkey request failed: login_disabled"},
        {"begin refused without a code", TestFault::answer(400, R"({"detail":{}})"), {}, {}, "webauthn.get",
         "Passkey request failed: HTTP 400"},
        {"begin fails with HTML", TestFault::answer(500, "<html>oops</html>"), {}, {}, "webauthn.get",
         "Passkey request failed: HTTP 500"},
        {"begin redirected off the host", TestFault::redirect(elsewhere + std::string(kBeginPath).substr(1), 307), {}, {},
         "webauthn.get", "The passkey response was invalid: unexpected response origin"},
        {"finish redirected off the host", {}, TestFault::redirect(elsewhere + std::string(kFinishPath).substr(1), 307), {},
         "webauthn.get", "The passkey response was invalid: unexpected response origin"},
        {"finish refused by the server's checks", {}, {}, {}, "webauthn.create", "Passkey request failed: invalid_credential"},
        {"finish without a session", {}, TestFault::answer(200, "{}"), {}, "webauthn.get",
         "The server verified the passkey but did not issue a session."},
        {"session cookie readable by scripts", {}, {},
         [](const std::string& value) { return "__Host-zorvane_session=" + value + "; Path=/; Secure"; }, "webauthn.get",
         invalidOrigin},
        {"empty session cookie", {}, {}, [](const std::string&) { return "__Host-zorvane_session=; Path=/; Secure; HttpOnly"; },
         "webauthn.get", invalidOrigin},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.beginFault) server.http().script("POST", kBeginPath, {*row.beginFault});
        if (row.finishFault) server.http().script("POST", kFinishPath, {*row.finishFault});
        // Set for every row, also with an empty function, so the cookie line of an earlier row
        // does not linger.
        routes.setSessionCookieLine(row.sessionCookieLine);
        // If beginLogin throws, finishLogin is not reached, so one lambda serves the faults of
        // both steps.
        const std::string error = errorText([&] {
            const auto ceremony = client.beginLogin();
            client.finishLogin(ceremony.ceremonyID, assertion(ceremony.publicKey.challenge, row.clientDataType));
        });
        EXPECT_EQ(error, row.error);
        server.http().clearScripts();
    }
    // Checked once after all rows: the redirects were refused before anything reached the other
    // host.
    EXPECT_EQ(requestsTo(HttpsTestServer::elsewhereHost), 0u);
    // A begin answer that is not a ceremony is refused with the decoder's words.
    server.http().script("POST", kBeginPath, {TestFault::answer(200, R"({"ceremony_id":7})")});
    try {
        client.beginLogin();
        ADD_FAILURE() << "an undecodable ceremony was taken";
    } catch (const ZorvanePasskeyError& error) {
        EXPECT_EQ(error.kind(), ZorvanePasskeyError::Kind::invalidResponse);
        // The message has to name the offending key, here ceremony_id sent as a number.
        EXPECT_NE(error.message().find("ceremony_id"), std::string::npos) << error.message();
    }
}

TEST_F(PasskeyLoginClientTest, TheCeremonyCookieServesOneFinishAndIsNeverInvented) {
    // The body is a valid ceremony, but the scripted answer sets no cookie, so begin must fail.
    // The finish for "c1" then finds no cookie and must stop before sending, as the empty request
    // list confirms.
    const std::string ceremonyJson =
        R"({"ceremony_id":"c1","publicKey":{"challenge":"Y2g","rpId":"share.kestrune.test"}})";
    server.http().script("POST", kBeginPath, {TestFault::answer(200, ceremonyJson)});
    EXPECT_EQ(errorText([&] { client.beginLogin(); }),
              "The passkey response was invalid: server did not set a ceremony cookie");
    EXPECT_EQ(errorText([&] { client.finishLogin("c1", assertion("Y2g")); }),
              "The passkey response was invalid: missing ceremony cookie");
    EXPECT_TRUE(server.http().requestsTo("POST", kFinishPath).empty());

    // A finish that failed used the cookie up: trying again sends nothing.
    const auto ceremony = client.beginLogin();
    auto wrong = assertion(ceremony.publicKey.challenge);
    // Both id fields change together, so the server meets a consistent but unregistered
    // credential. The next attempt uses the right one and still fails, which shows that the cookie
    // is gone and not that the assertion was bad.
    wrong.id = wrong.rawId = base64URLEncode(std::string_view("not-registered"));
    EXPECT_EQ(errorText([&] { client.finishLogin(ceremony.ceremonyID, wrong); }),
              "Passkey request failed: unknown_credential");
    EXPECT_EQ(errorText([&] { client.finishLogin(ceremony.ceremonyID, assertion(ceremony.publicKey.challenge)); }),
              "The passkey response was invalid: missing ceremony cookie");
    EXPECT_EQ(server.http().requestsTo("POST", kFinishPath).size(), 1u);
}

TEST_F(PasskeyLoginClientTest, AnExplicitDefaultPortIsAnotherOrigin) {
    // The origin without a port, reached on 443 through the test server.
    auto configuration = server.sessionConfiguration();
    // The entry reads host, port, target host, target port: connections meant for port 443 go to
    // the local test server, while the URL keeps its portless form.
    configuration.connectTo.push_back("share.kestrune.test:443:127.0.0.1:" + std::to_string(server.http().port()));
    ZorvanePasskeyLoginClient portless(Url::parse("https://share.kestrune.test"), configuration);
    // A plain begin works through this mapping, so the failure below comes from the redirect
    // alone.
    const auto ceremony = portless.beginLogin();
    EXPECT_FALSE(ceremony.ceremonyID.empty());

    // The target is the same host on the default port, only with ":443" written out. The client
    // must still refuse it as a different origin.
    server.http().script("POST", kBeginPath,
                         {TestFault::redirect("https://share.kestrune.test:443" + std::string(kBeginPath), 307)});
    EXPECT_EQ(errorText([&] { portless.beginLogin(); }), "The passkey response was invalid: unexpected response origin");
}

}  // namespace
