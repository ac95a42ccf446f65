/*
 * Checks the Url type, which turns text into an absolute http or https URL and derives new ones
 * from it by resolving references and adding path segments or query items. Most tests walk a table
 * of inputs and expected text, and several parse the result again to show that the text form loses
 * nothing. Anything that cannot become such a URL throws UrlError, or gives an empty optional from
 * tryParse. The methods that derive a URL return it as a new value, so the base in a test can
 * serve for row after row.
 */
#include "platform/net/Url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {

// The port is empty when the text names none, while effectivePort then holds the scheme's default.
// Both are kept because a written :443 stays visible in port() but is left out of the origin.
struct ParseCase {
    std::string text;
    std::string scheme;
    std::string host;
    std::optional<int> port;
    int effectivePort;
    std::string path;
    std::optional<std::string> query;
    std::string origin;
};

}  // namespace

// Scheme and host are lower-cased, an empty path becomes "/", and dot segments are removed, so
// /a/./b/../c gives /a/c. Escapes in path and query stay as written: decoding %2F would add a path
// separator.
TEST(NetUrl, ParsesAbsoluteHttpUrlsIntoTheirParts) {
    const std::vector<ParseCase> cases = {
        {"https://share.kestrune.test", "https", "share.kestrune.test", std::nullopt, 443, "/", std::nullopt,
         "https://share.kestrune.test"},
        {"HTTPS://Share.Kestrune.TEST:8443/a/b?x=1&y=%20", "https", "share.kestrune.test", 8443, 8443, "/a/b",
         "x=1&y=%20", "https://share.kestrune.test:8443"},
        {"https://share.kestrune.test:443/", "https", "share.kestrune.test", 443, 443, "/", std::nullopt,
         "https://share.kestrune.test"},
        {"http://127.0.0.1:8080/api/me", "http", "127.0.0.1", 8080, 8080, "/api/me", std::nullopt,
         "http://127.0.0.1:8080"},
        {"https://[::1]:9000/x", "https", "[::1]", 9000, 9000, "/x", std::nullopt, "https://[::1]:9000"},
        {"https://h.test/a/./b/../c", "https", "h.test", std::nullopt, 443, "/a/c", std::nullopt, "https://h.test"},
        {"https://h.test/%2F%3F?q=a%26b", "https", "h.test", std::nullopt, 443, "/%2F%3F", "q=a%26b",
         "https://h.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Url url = Url::parse(c.text);
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(url.host(), c.host);
        EXPECT_EQ(url.port(), c.port);
        EXPECT_EQ(url.effectivePort(), c.effectivePort);
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.query(), c.query);
        EXPECT_EQ(url.origin(), c.origin);
        EXPECT_EQ(Url::parse(url.toString()), url) << "the text form parses back to the same URL";
    }
}

TEST(NetUrl, RefusesWhatIsNotAnAbsoluteHttpUrl) {
    const std::vector<std::string> texts = {"", "/api/me", "share.kestrune.test/x", "ftp://h.test/x", "file:///etc/passwd",
                                   "javascript:alert(1)", "https://", "https://h.test:99999/",
                                   "https://h .test/", std::string("https://h.test/\0x", 16)};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Url::parse(text), UrlError);
        EXPECT_FALSE(Url::tryParse(text).has_value());
    }
}

TEST(NetUrl, ErrorsAndRedactedFormNeverShowQueryOrUserInformation) {
    try {
        // The space in the host makes parsing fail while the text still holds a password and a
        // query, neither of which may reach the message.
        Url::parse("https://user:secret@h .test/x?signature=abc");
        FAIL() << "expected a UrlError";
    } catch (const UrlError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        EXPECT_EQ(message.find("signature"), std::string::npos) << message;
    }
    // The redacted form keeps only scheme, host and path, although the parts it leaves out can
    // still be read one by one.
    const Url signed_ = Url::parse("https://bob:pw@media.kestrune.test/media/view/1?sig=abc#frag");
    EXPECT_EQ(signed_.redacted(), "https://media.kestrune.test/media/view/1");
    EXPECT_EQ(signed_.user(), "bob");
    EXPECT_EQ(signed_.password(), "pw");
    EXPECT_EQ(signed_.fragment(), "frag");
    EXPECT_FALSE(signed_.withoutFragment().fragment().has_value());
}

TEST(NetUrl, ComparesOriginsBySchemeHostAndEffectivePort) {
    const Url base = Url::parse("https://share.kestrune.test/a");
    EXPECT_TRUE(base.sameOrigin(Url::parse("https://SHARE.kestrune.test:443/other?q")));
    EXPECT_FALSE(base.sameOrigin(Url::parse("http://share.kestrune.test/a")));
    EXPECT_FALSE(base.sameOrigin(Url::parse("https://share.kestrune.test:8443/a")));
    EXPECT_FALSE(base.sameOrigin(Url::parse("https://media.kestrune.test/a")));
    // The other host begins with the whole of the base's host, so a comparison by prefix would
    // wrongly accept it.
    EXPECT_FALSE(base.sameOrigin(Url::parse("https://share.kestrune.test.evil.test/a")));
}

// A relative path replaces what follows the last slash of the base: from /api/items/7/view,
// "../../spaces" climbs from /api/items/7/ to /api/. Steps above the root are dropped. A reference
// starting with two slashes keeps only the scheme, so the base's port 8443 is not carried over.
TEST(NetUrl, ResolvesReferencesAgainstABase) {
    const Url base = Url::parse("https://share.kestrune.test:8443/api/items/7/view?x=1");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/login", "https://share.kestrune.test:8443/login"},
        {"login", "https://share.kestrune.test:8443/api/items/7/login"},
        {"../../spaces", "https://share.kestrune.test:8443/api/spaces"},
        {"?page=2", "https://share.kestrune.test:8443/api/items/7/view?page=2"},
        {"//media.kestrune.test/media/view/7?sig=a", "https://media.kestrune.test/media/view/7?sig=a"},
        {"https://media.kestrune.test:8443/m", "https://media.kestrune.test:8443/m"},
        {"/a/b/../../../c", "https://share.kestrune.test:8443/c"},
    };
    for (const auto& [reference, expected] : cases) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(base.resolve(reference).toString(), expected);
    }
    // A reference with its own scheme stands alone, so it has to meet the same rule as parsed
    // text.
    for (const std::string reference : {"ftp://h.test/x", "javascript:alert(1)", "mailto:a@b.test"}) {
        SCOPED_TRACE(reference);
        EXPECT_THROW(base.resolve(reference), UrlError);
    }
}

// An identifier must not be able to add a segment, start a query or climb the path. The percent
// sign is encoded as well, so "%2e%2e" becomes %252e%252e and decodes to the same characters, not
// to a parent step.
TEST(NetUrl, AppendsEachIdentifierAsExactlyOneEncodedSegment) {
    const Url origin = Url::parse("https://share.kestrune.test:8443");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc-123_~.x", "/api/items/abc-123_~.x"},
        {"a/b", "/api/items/a%2Fb"},
        {"a?b#c", "/api/items/a%3Fb%23c"},
        {"a b%20", "/api/items/a%20b%2520"},
        {"...", "/api/items/..."},
        {"%2e%2e", "/api/items/%252e%252e"},
        {"\xC3\xA9t\xC3\xA9", "/api/items/%C3%A9t%C3%A9"},
    };
    for (const auto& [segment, expectedPath] : cases) {
        SCOPED_TRACE(segment);
        const Url url = origin.appendingPathSegments({"api", "items"}).appendingPathSegment(segment);
        EXPECT_EQ(url.path(), expectedPath);
        EXPECT_EQ(url.host(), "share.kestrune.test");
        EXPECT_FALSE(url.query().has_value());
        EXPECT_EQ(Url::parse(url.toString()).path(), expectedPath) << "survives a round trip unchanged";
    }
    // A trailing slash on the base does not leave an empty segment in between.
    EXPECT_EQ(Url::parse("https://h.test/api/").appendingPathSegment("me").path(), "/api/me");
    // Dots need no escaping, so these could not be kept as names: parsing the text again would
    // remove them as path steps. An empty segment would name nothing.
    for (const std::string bad : {"", ".", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(origin.appendingPathSegment(bad), UrlError);
    }
}

// A plus sign in a query is read as a space, so a real one has to be written as %2B; spaces are
// written as %20. The query already present stays in front unchanged.
TEST(NetUrl, QueryItemsAreEncodedAndDecodedSymmetrically) {
    const Url url = Url::parse("https://h.test/api/library/photos?sort=capture")
                        .appendingQueryItem("album", "a&b=c d+e/ü")
                        .appendingQueryItem("media type", "");
    EXPECT_EQ(url.query(), "sort=capture&album=a%26b%3Dc%20d%2Be%2F%C3%BC&media%20type=");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"sort", "capture"}, {"album", "a&b=c d+e/ü"}, {"media type", ""}};
    EXPECT_EQ(url.queryItems(), expected);
    EXPECT_EQ(url.queryValue("album"), "a&b=c d+e/ü");
    EXPECT_FALSE(url.queryValue("missing").has_value());
    EXPECT_EQ(Url::parse("https://h.test/?a=1+2&b=%zz").queryValue("a"), "1 2");
    // A percent sign without two hex digits after it is kept as it is instead of causing an error.
    EXPECT_EQ(Url::parse("https://h.test/?a=1+2&b=%zz").queryValue("b"), "%zz");
    EXPECT_FALSE(url.withEncodedQuery(std::nullopt).query().has_value());
}
