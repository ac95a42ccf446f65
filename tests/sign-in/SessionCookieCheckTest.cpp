// The session cookie a passkey sign-in ends with, read from real Set-Cookie lines by the cookie
// parser and checked the one way both sign-in paths share.
#include "platform/net/HttpResponse.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvaneSignInSessionCookie.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Each row's lines go into one response as separate Set-Cookie headers. A
// ZorvaneSignInSessionCookie::from that refuses them throws, and the error's kind tells a response
// without the wanted cookie (noSessionCookie) from one whose cookie was found but cannot serve as
// a session (invalidResponse).
TEST(SessionCookieCheckTest, AcceptsOnlyAHostOnlySecureHttpOnlySessionForTheServiceHost) {
    // This moment lies in November 2023, so the row that expires in January 2015 is already over,
    // whatever the clock of the machine running the test says.
    const Date now{1700000000};
    const std::string good = "__Host-zorvane_session=v1; Path=/; Secure; HttpOnly; SameSite=Lax";
    enum class Outcome { accepted, noCookie, invalid };
    struct Row {
        std::vector<std::string> lines;
        Outcome outcome;
        // The default is the host of the response URL below, so a row that names another host
        // tests the comparison alone. "SHARE.Kestrune.Test" passes because letter case does not
        // count, while the parent domain "kestrune.test" fails because the match must be exact.
        std::string serviceHost = "share.kestrune.test";
        std::string value = "v1";
    };
    const Row rows[] = {
        {{good}, Outcome::accepted},
        {{good}, Outcome::accepted, "SHARE.Kestrune.Test"},
        {{"__Host-zorvane_session=v1; Path=/; Secure; HttpOnly; Max-Age=3600"}, Outcome::accepted},
        {{"other=1; Path=/; Secure", good}, Outcome::accepted},
        {{}, Outcome::noCookie},
        {{"__Host-zorvane_webauthn=v1; Path=/; Secure; HttpOnly"}, Outcome::noCookie},
        {{"__host-zorvane_session=v1; Path=/; Secure; HttpOnly"}, Outcome::noCookie},
        // The parser drops a "__Host-" cookie with a Domain, another Path or no Secure.
        {{"__Host-zorvane_session=v1; Domain=share.kestrune.test; Path=/; Secure; HttpOnly"}, Outcome::noCookie},
        {{"__Host-zorvane_session=v1; Domain=.kestrune.test; Path=/; Secure; HttpOnly"}, Outcome::noCookie},
        {{"__Host-zorvane_session=v1; Path=/api; Secure; HttpOnly"}, Outcome::noCookie},
        {{"__Host-zorvane_session=v1; Path=/; HttpOnly"}, Outcome::noCookie},
        {{"garbage without equals sign"}, Outcome::noCookie},
        // Parsed, but no session.
        {{"__Host-zorvane_session=; Path=/; Secure; HttpOnly"}, Outcome::invalid},
        {{"__Host-zorvane_session=v1; Path=/; Secure"}, Outcome::invalid},
        {{"__Host-zorvane_session=v1; Path=/; Secure; HttpOnly; Max-Age=0"}, Outcome::invalid},
        {{"__Host-zorvane_session=v1; Path=/; Secure; HttpOnly; Expires=Thu, 01 Jan 2015 00:00:00 GMT"}, Outcome::invalid},
        {{good}, Outcome::invalid, "media.kestrune.test"},
        {{good}, Outcome::invalid, "kestrune.test"},
        // The first session cookie counts; a good one after it does not mend it.
        {{"__Host-zorvane_session=v0; Path=/; Secure", good}, Outcome::invalid},
    };
    for (const auto& row : rows) {
        // The cookie is parsed against this URL and so belongs to "share.kestrune.test". The port
        // 8443 plays no part in the match, as the accepted rows give a host without one.
        HttpResponse response(Url::parse("https://share.kestrune.test:8443/api/auth/app/passkey/exchange"));
        response.status = 200;
        std::string shown;
        for (const auto& line : row.lines) {
            response.headers.add("Set-Cookie", line);
            shown += line + " | ";
        }
        try {
            const HttpCookie cookie = ZorvaneSignInSessionCookie::from(response, row.serviceHost, now);
            EXPECT_EQ(row.outcome, Outcome::accepted) << shown;
            EXPECT_EQ(cookie.value, row.value) << shown;
            EXPECT_EQ(cookie.name, "__Host-zorvane_session");
        } catch (const ZorvanePasskeyError& error) {
            // Reaching this handler with an accepted row is a failure that stops the whole test,
            // with the lines and the error text shown. For the other rows, the kind is compared
            // below.
            ASSERT_NE(row.outcome, Outcome::accepted) << shown << error.what();
            if (row.outcome == Outcome::noCookie) {
                EXPECT_EQ(error.kind(), ZorvanePasskeyError::Kind::noSessionCookie) << shown;
            } else {
                EXPECT_EQ(error.kind(), ZorvanePasskeyError::Kind::invalidResponse) << shown;
                EXPECT_EQ(error.message(), "session cookie origin is invalid") << shown;
            }
        }
    }
}

}  // namespace
