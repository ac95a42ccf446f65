// Callback URLs from the browser: the generic-syntax splitter they are read with, the callback
// check of the web passkey sign-in, and the router that hands them to the waiting attempt.
#include "platform/net/UriReference.hpp"
#include "sign-in/WebPasskeyCallbackRouter.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

using Client = ZorvaneWebPasskeyLoginClient;

// Checks the steps a browser callback goes through, with no network or window: splitting the text
// into URI parts, validating it for one attempt, and finding the attempt it belongs to. split
// gives no value for text it refuses, and validateCallback returns the code or throws. The router
// looks only at the state and leaves the full check to the attempt. The state ties them together:
// it goes out in the page address and has to come back unchanged.
TEST(UriReferenceTest, SplitsGenericSyntaxAndRefusesTextOtherParsersReadDifferently) {
    struct Row {
        std::string text;
        std::string scheme;
        std::optional<std::string> authority;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    const Row rows[] = {
        {"zorvane.kestrune:/auth/passkey?code=a&state=b", "zorvane.kestrune", std::nullopt, "/auth/passkey",
         "code=a&state=b", std::nullopt},
        {"ZORVANE.Kestrune://host:1/auth?x#frag", "ZORVANE.Kestrune", "host:1", "/auth", "x", "frag"},
        {"x:///p", "x", "", "/p", std::nullopt, std::nullopt},
        {"about:blank", "about", std::nullopt, "blank", std::nullopt, std::nullopt},
        {"about:srcdoc?", "about", std::nullopt, "srcdoc", "", std::nullopt},
        {"data:text/html,hi", "data", std::nullopt, "text/html,hi", std::nullopt, std::nullopt},
        {"a:?q#f?g", "a", std::nullopt, "", "q", "f?g"},
        {"https://share.kestrune.test/a%20b", "https", "share.kestrune.test", "/a%20b", std::nullopt, std::nullopt},
    };
    // The text is refused whole, never repaired. The explicit length 31 in the NUL row counts the
    // 30 characters up to "passkey" and the NUL itself; built from the plain literal, the string
    // would stop before the NUL and be a valid URI.
    const std::string refused[] = {
        "/auth/passkey?code=a",
        ":no-scheme",
        "1abc:/x",
        "zor_vane:/x",
        "zorvane.kestrune:/auth passkey",
        "zorvane.kestrune:/auth\\passkey",
        "zorvane.kestrune:/auth/passkey?code=%zz",
        "zorvane.kestrune:/auth/passkey?code=%4",
        "zorvane.kestrune:/auth/p\xC3\xA4sskey",
        std::string("zorvane.kestrune:/auth/passkey\0x", 31),
        "",
    };
    for (const auto& row : rows) {
        const auto split = UriReference::split(row.text);
        // Stops the test here when there is no value, since the lines below dereference it.
        ASSERT_TRUE(split.has_value()) << row.text;
        EXPECT_EQ(split->scheme, row.scheme) << row.text;
        EXPECT_EQ(split->authority, row.authority) << row.text;
        EXPECT_EQ(split->path, row.path) << row.text;
        EXPECT_EQ(split->query, row.query) << row.text;
        EXPECT_EQ(split->fragment, row.fragment) << row.text;
    }
    for (const auto& text : refused) EXPECT_FALSE(UriReference::split(text)) << text;
    // Query items decode as the landed Url's do: "+" is a space, empty pieces are skipped.
    const auto items = UriReference::split("z:/p?a=1+2&&b=%2F%3D&c")->queryItems();
    // Items are split before they are decoded, so the "=" from %3D is part of b's value. "c" has
    // no "=" but is not an empty piece, so it stays, with an empty value.
    const std::vector<std::pair<std::string, std::string>> expected{{"a", "1 2"}, {"b", "/="}, {"c", ""}};
    EXPECT_EQ(items, expected);
}

TEST(WebPasskeyCallbackTest, ValidateCallbackAcceptsOnlyTheExpectedShape) {
    // 43 characters, the length makeRandomToken(32) gives. The rows near the end change the last
    // one from "u" to "v", cut the state to 42 or lengthen it to 44, and each has to fail.
    const std::string state = "St4te_-Token0123456789abcdefghijklmnopqrstu";
    // The longest code accepted: a row below adds one more "c", and 513 characters fail.
    const std::string code512(512, 'c');
    // Unexpected means that the syntax, scheme, authority, path or fragment is wrong; failed means
    // that the address fits but the query is not exactly one usable code and the one expected
    // state.
    enum class Outcome { accepted, unexpected, failed };
    struct Row {
        std::string url;
        Outcome outcome;
        std::string code = {};
    };
    const std::string base = "zorvane.kestrune:/auth/passkey";
    // The scheme is compared without regard to case, the path with it, and the two items may come
    // in either order. In "a%2Bb+c" the encoded plus stays a plus and the bare one becomes a
    // space, giving "a+b c". A "#" with nothing after it still counts as a fragment.
    const Row rows[] = {
        {base + "?code=abc&state=" + state, Outcome::accepted, "abc"},
        {base + "?state=" + state + "&code=abc", Outcome::accepted, "abc"},
        {"ZORVANE.KESTRUNE:/auth/passkey?code=abc&state=" + state, Outcome::accepted, "abc"},
        {base + "?code=a%2Bb+c&state=" + state, Outcome::accepted, "a+b c"},
        {base + "?code=" + code512 + "&state=" + state, Outcome::accepted, code512},
        // Not a callback of ours.
        {"zorvane.kestrune://auth/passkey?code=abc&state=" + state, Outcome::unexpected},
        {"zorvane.kestrune:///auth/passkey?code=abc&state=" + state, Outcome::unexpected},
        {"zorvane.kestrune://user:pw@host:1/auth/passkey?code=abc&state=" + state, Outcome::unexpected},
        {"zorvane.other:/auth/passkey?code=abc&state=" + state, Outcome::unexpected},
        {"https://share.kestrune.test/auth/passkey?code=abc&state=" + state, Outcome::unexpected},
        {"zorvane.kestrune:/auth/passkey/?code=abc&state=" + state, Outcome::unexpected},
        {"zorvane.kestrune:/Auth/Passkey?code=abc&state=" + state, Outcome::unexpected},
        {"zorvane.kestrune:auth/passkey?code=abc&state=" + state, Outcome::unexpected},
        {base + "?code=abc&state=" + state + "#", Outcome::unexpected},
        {base + "?code=abc&state=" + state + "#x", Outcome::unexpected},
        {base + "?code=a b&state=" + state, Outcome::unexpected},
        {"zorvane.kestrune", Outcome::unexpected},
        {"", Outcome::unexpected},
        // Ours, but not a valid answer to this attempt.
        {base, Outcome::failed},
        {base + "?", Outcome::failed},
        {base + "?code=abc", Outcome::failed},
        {base + "?code=abc&state=" + state + "&extra=1", Outcome::failed},
        {base + "?code=abc&code=def", Outcome::failed},
        {base + "?code=abc&state=" + state + "&state=" + state, Outcome::failed},
        {base + "?code=&state=" + state, Outcome::failed},
        {base + "?code&state=" + state, Outcome::failed},
        {base + "?code=" + code512 + "c&state=" + state, Outcome::failed},
        {base + "?code=abc&state=" + state.substr(0, 42) + "v", Outcome::failed},
        {base + "?code=abc&state=" + state.substr(0, 42), Outcome::failed},
        {base + "?code=abc&state=" + state + "u", Outcome::failed},
        {base + "?code=abc&state=", Outcome::failed},
        {base + "?Code=abc&state=" + state, Outcome::failed},
    };
    for (const auto& row : rows) {
        try {
            const std::string code = Client::validateCallback(row.url, state);
            // Reached only when nothing was thrown, so a row that should be refused fails here.
            EXPECT_EQ(row.outcome, Outcome::accepted) << row.url;
            EXPECT_EQ(code, row.code) << row.url;
        } catch (const ZorvanePasskeyError& error) {
            ASSERT_NE(row.outcome, Outcome::accepted) << row.url << ": " << error.what();
            // Both refusals have the same kind; only the message tells them apart.
            EXPECT_EQ(error.kind(), ZorvanePasskeyError::Kind::invalidResponse) << row.url;
            EXPECT_EQ(error.message(), row.outcome == Outcome::unexpected ? "unexpected passkey callback"
                                                                           : "passkey callback validation failed")
                << row.url;
        }
    }
}

TEST(WebPasskeyCallbackTest, TokensAndChallengeFollowPkceS256) {
    // RFC 7636, appendix B.
    EXPECT_EQ(Client::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string first = Client::makeRandomToken(32);
    // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters. Unpadded
    // base64url has none of "+", "/" and "=", so the token can stand in a query as it is.
    EXPECT_EQ(first.size(), 43u);
    EXPECT_EQ(first.find_first_of("+/="), std::string::npos);
    EXPECT_NE(Client::makeRandomToken(32), first);

    const Url page = Client::passkeyPageURL(Url::parse("https://share.kestrune.test:8443"), "st", "ch");
    EXPECT_EQ(page.path(), "/auth/passkey");
    const std::vector<std::pair<std::string, std::string>> items{{"state", "st"},
                                                                 {"code_challenge", "ch"},
                                                                 {"code_challenge_method", "S256"},
                                                                 {"redirect_uri", "zorvane.kestrune:/auth/passkey"}};
    // The pairs are compared decoded and in order, so the redirect address is written plainly here
    // however the URL encodes it.
    EXPECT_EQ(page.queryItems(), items);
}

TEST(WebPasskeyCallbackTest, RouterHandsCallbacksOnlyToTheAttemptWithTheirState) {
    WebPasskeyCallbackRouter router;
    std::vector<std::string> first, second;
    // The returned handle is what forget takes below. The second attempt stays registered to the
    // end, so its handle is not kept.
    const auto one = router.expect("state-one", [&](const std::string& url) { first.push_back(url); });
    router.expect("state-two", [&](const std::string& url) { second.push_back(url); });

    EXPECT_TRUE(router.deliver("zorvane.kestrune:/auth/passkey?code=x&state=state-two"));
    // Whatever else is wrong with it, a callback goes to its state's attempt, which then refuses it.
    EXPECT_TRUE(router.deliver("ZORVANE.KESTRUNE://elsewhere/?state=state-one&code=y#f"));
    // The state has to match as a whole: "state-on" is one character short and "state-one1" one
    // too long. A missing or empty state belongs to no attempt, nor does plain text that merely
    // contains "state=state-one".
    for (const std::string forged : {"zorvane.kestrune:/auth/passkey?code=x&state=state-on",
                                     "zorvane.kestrune:/auth/passkey?code=x&state=state-one1",
                                     "zorvane.kestrune:/auth/passkey?code=x", "zorvane.kestrune:/auth/passkey?code=x&state=",
                                     "not a url state=state-one", ""}) {
        EXPECT_FALSE(router.deliver(forged)) << forged;
    }
    // Each attempt got exactly one URL, its own, and unchanged: the upper-case scheme is still
    // there.
    EXPECT_EQ(second, std::vector<std::string>{"zorvane.kestrune:/auth/passkey?code=x&state=state-two"});
    EXPECT_EQ(first, std::vector<std::string>{"ZORVANE.KESTRUNE://elsewhere/?state=state-one&code=y#f"});

    router.forget(one);
    // The same state was delivered before, so only forget can be the reason for the refusal. The
    // count of 1 below shows that the old callback was not called again.
    EXPECT_FALSE(router.deliver("zorvane.kestrune:/auth/passkey?code=x&state=state-one"));
    EXPECT_EQ(first.size(), 1u);
}

}  // namespace
