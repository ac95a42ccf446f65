/*
 * Checks how a cookie store accepts Set-Cookie lines, picks the cookies a URL gets, and expires,
 * replaces and deletes them. Table rows go through expectStoredAndSent, which gives each row a
 * fresh store at a fixed time, while other tests drive one store through several steps. The store
 * asks an injected function for the time, so expiry is tested by changing a captured variable. The
 * last test covers the in-memory web view store, which unlike CookieStore keeps expired cookies.
 */
#include "platform/net/CookieStore.hpp"
#include "platform/net/WebViewCookieStore.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Lies between the 2015 and 2099 dates used in the rows, so the first have passed and the second
// are still ahead.
constexpr double kNow = 1'700'000'000;  // 2023-11-14

// A row whose line should be accepted must name at least one URL in either list, since two empty
// lists mean the opposite.
struct SetCookieCase {
    std::string line;
    std::string from;  // the URL the response came from
    std::vector<std::string> sentTo;
    std::vector<std::string> notSentTo;  // empty sentTo and notSentTo: the line must be ignored
};

const std::string kOrigin = "https://share.kestrune.test/";

// The cookie named "a" (or the prefixed name) that the store sends to `url`, if any.
bool sends(const CookieStore& store, const std::string& url, const std::string& name) {
    // cookiesFor applies the domain, path and Secure rules, so comparing the name is enough in a
    // store that was given a single line.
    for (const auto& cookie : store.cookiesFor(Url::parse(url))) {
        if (cookie.name == name) return true;
    }
    return false;
}

// Takes the text before the first '=' without trimming, so a table line has to start with the
// cookie's name. For "noequals; Path=/" it yields "noequals; Path", which is never used because
// that row expects an empty store.
std::string nameOf(const std::string& line) { return line.substr(0, line.find('=')); }

// Stores each case's line in a fresh store and checks where the cookie goes.
void expectStoredAndSent(const std::vector<SetCookieCase>& cases) {
    for (const auto& c : cases) {
        // Cut to 100 characters because one row carries a 5000-character value.
        SCOPED_TRACE(c.line.substr(0, 100) + " from " + c.from);
        CookieStore store([] { return Date{kNow}; });
        const bool stored = store.storeSetCookie(Url::parse(c.from), c.line);
        const std::string name = nameOf(c.line);
        // Refused lines and lines already expired on arrival, such as Max-Age=0, both end here.
        // They are judged by the empty store and not by the returned flag.
        if (c.sentTo.empty() && c.notSentTo.empty()) {
            EXPECT_TRUE(store.allCookies().empty());
            continue;
        }
        EXPECT_EQ(stored, true);
        for (const auto& url : c.sentTo) EXPECT_TRUE(sends(store, url, name)) << "should reach " << url;
        for (const auto& url : c.notSentTo) EXPECT_FALSE(sends(store, url, name)) << "must not reach " << url;
    }
}

}  // namespace

// Domain matching goes by whole labels and ignores case and a leading dot. "hare.kestrune.test" is
// a textual suffix of "share.kestrune.test" but does not begin after a dot, so its line is
// dropped, and so is the sibling "media.kestrune.test". An empty Domain counts as none and leaves
// a host-only cookie.
TEST(CookieStore, StoresSetCookieLinesAndSendsThemWhereTheyApply) {
    // A path with several levels makes the default path visible: /api/items/7 is cut at its last
    // slash to /api/items.
    const std::string items = "https://share.kestrune.test/api/items/7";
    // A cookie path must end at a slash in the request path, so /api/items covers /api/items/8 but
    // not /api/itemsx. Path=relative has no leading slash and gives way to the default path: from
    // /x/y that is /x, which reaches /x/z but not /. A __Host- name needs Secure, a written Path=/
    // and no Domain; leaving Path out is refused even where the default path would be / anyway.
    // The __host- row is refused too, so the prefix is matched without regard to case.
    const std::vector<SetCookieCase> cases = {
        // Host-only with the default path (the request path's directory).
        {"a=1", items, {"https://share.kestrune.test/api/items", "https://share.kestrune.test/api/items/8", "http://share.kestrune.test/api/items"},
         {kOrigin, "https://share.kestrune.test/api/itemsx", "https://sub.share.kestrune.test/api/items", "https://media.kestrune.test/api/items"}},
        {"a=1; Path=/", items, {kOrigin, "https://share.kestrune.test/api/x", "http://share.kestrune.test/"},
         {"https://sub.share.kestrune.test/", "https://media.kestrune.test/", "https://kestrune.test/"}},
        {"a=1; Path=relative", kOrigin + "x/y", {kOrigin + "x/z"}, {kOrigin}},
        {"a=1; Path=/api", kOrigin, {kOrigin + "api", kOrigin + "api/x"}, {kOrigin + "apix", kOrigin}},
        // Domain widens to subdomains of a parent domain, never to foreign or single-label domains.
        {"a=1; Domain=kestrune.test; Path=/", kOrigin,
         {kOrigin, "https://media.kestrune.test/", "https://kestrune.test/", "https://x.share.kestrune.test/"},
         {"https://kestrune.test.evil/", "https://evilkestrune.test/"}},
        {"a=1; Domain=.SHARE.Kestrune.test; Path=/", kOrigin, {kOrigin, "https://deep.sub.share.kestrune.test/"},
         {"https://media.kestrune.test/"}},
        {"a=1; Domain=evil.test; Path=/", kOrigin, {}, {}},
        {"a=1; Domain=test; Path=/", kOrigin, {}, {}},
        {"a=1; Domain=hare.kestrune.test; Path=/", kOrigin, {}, {}},
        {"a=1; Domain=media.kestrune.test; Path=/", kOrigin, {}, {}},
        {"a=1; Domain=; Path=/", kOrigin, {kOrigin}, {"https://sub.share.kestrune.test/"}},
        // Secure cookies: only over https, and only set from https.
        {"a=1; Secure; Path=/", kOrigin, {kOrigin}, {"http://share.kestrune.test/"}},
        {"a=1; Secure; Path=/", "http://share.kestrune.test/", {}, {}},
        // Prefixes.
        {"__Host-zorvane_session=v; Secure; HttpOnly; Path=/; SameSite=Lax", items, {kOrigin, items},
         {"http://share.kestrune.test/", "https://sub.share.kestrune.test/"}},
        {"__Host-x=v; Secure; Path=/; Domain=share.kestrune.test", kOrigin, {}, {}},
        {"__Host-x=v; Secure; Path=/api", kOrigin, {}, {}},
        {"__Host-x=v; Path=/", kOrigin, {}, {}},
        {"__Host-x=v; Secure", kOrigin, {}, {}},
        {"__host-x=v; Secure", kOrigin, {}, {}},
        {"__Secure-x=v; Path=/", kOrigin, {}, {}},
        {"__Secure-x=v; Secure; Path=/; Domain=kestrune.test", kOrigin, {"https://media.kestrune.test/"}, {}},
        // Expiry: Max-Age wins over Expires whatever their order.
        {"a=1; Path=/; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", kOrigin, {kOrigin}, {}},
        {"a=1; Path=/; Expires=Thu, 01 Jan 2099 00:00:00 GMT; Max-Age=0", kOrigin, {}, {}},
        {"a=1; Path=/; Max-Age=-5", kOrigin, {}, {}},
        {"a=1; Path=/; Expires=Wed, 21 Oct 2015 07:28:00 GMT", kOrigin, {}, {}},
        {"a=1; Path=/; Expires=Thu, 01 Jan 2099 00:00:00 GMT", kOrigin, {kOrigin}, {}},
        {"a=1; Path=/; Expires=not a date; Max-Age=soon", kOrigin, {kOrigin}, {}},
        // Malformed lines.
        {"noequals; Path=/", kOrigin, {}, {}},
        {"=value; Path=/", kOrigin, {}, {}},
        {std::string("a=b\x01" "c; Path=/"), kOrigin, {}, {}},
        {"a=b\r\nInjected: yes; Path=/", kOrigin, {}, {}},
        {"a=" + std::string(5000, 'x') + "; Path=/", kOrigin, {}, {}},
    };
    // Values of Expires or Max-Age that cannot be read are skipped and do not sink the line, so
    // "not a date" with "soon" leaves a cookie without expiry. In the control character row the
    // string literal is split after \x01, because a hex escape would otherwise take the following
    // c as another digit.
    expectStoredAndSent(cases);
}

// The number of labels cannot decide what is a public suffix: github.io and kestrune.test both
// have two, yet only the second may be a cookie's Domain. Likewise city.kawasaki.jp is accepted
// while kawasaki.jp, one label shorter, is refused.
TEST(CookieStore, NeverScopesACookieToAPublicSuffix) {
    // "uk." contains a dot but is still a single label, so a check that only looks for a dot would
    // let it through. When the host is itself a suffix, naming it as Domain is not refused but
    // yields a host-only cookie: github.io gets it back and someone.github.io does not.
    const std::vector<SetCookieCase> cases = {
        // A suffix that anyone registers under names no site, whatever its spelling.
        {"a=1; Domain=co.uk; Path=/", "https://photos.example.co.uk/", {}, {}},
        {"a=1; Domain=.CO.UK; Path=/", "https://photos.example.co.uk/", {}, {}},
        {"a=1; Domain=co.uk.; Path=/", "https://photos.example.co.uk/", {}, {}},
        {"a=1; Domain=github.io; Path=/", "https://someone.github.io/", {}, {}},
        {"a=1; Domain=kawasaki.jp; Path=/", "https://www.example.kawasaki.jp/", {}, {}},
        // A trailing dot on host and Domain does not make a bare label or a suffix acceptable.
        {"a=1; Domain=uk.; Path=/", "https://photos.example.uk./", {}, {}},
        {"a=1; Domain=co.uk.; Path=/", "https://photos.example.co.uk./", {}, {}},
        // The registrable domains below them are still fine, a trailing dot on Domain included.
        {"a=1; Domain=example.co.uk; Path=/", "https://photos.example.co.uk/",
         {"https://example.co.uk/", "https://x.example.co.uk/"}, {"https://evil.co.uk/", "https://co.uk/"}},
        {"a=1; Domain=example.co.uk.; Path=/", "https://photos.example.co.uk/",
         {"https://example.co.uk/", "https://x.example.co.uk/"}, {"https://evil.co.uk/"}},
        {"a=1; Domain=someone.github.io; Path=/", "https://www.someone.github.io/",
         {"https://someone.github.io/", "https://x.someone.github.io/"}, {"https://other.github.io/"}},
        {"a=1; Domain=city.kawasaki.jp; Path=/", "https://www.city.kawasaki.jp/", {"https://city.kawasaki.jp/"}, {}},
        // A host that is itself a public suffix keeps its cookies to itself.
        {"a=1; Path=/", "https://github.io/", {"https://github.io/"}, {"https://someone.github.io/"}},
        {"a=1; Domain=github.io; Path=/", "https://github.io/", {"https://github.io/"}, {"https://someone.github.io/"}},
        {"a=1; Domain=GitHub.IO.; Path=/", "https://github.io/", {"https://github.io/"}, {"https://someone.github.io/"}},
    };
    expectStoredAndSent(cases);
}

TEST(CookieStore, KeepsTheAttributesItParsed) {
    CookieStore store([] { return Date{kNow}; });
    // Blanks around names, values and attributes are trimmed while those inside a value stay, so "
    // sid = a b " becomes sid with the value "a b". The written path=/ takes the place of the
    // default path /api.
    ASSERT_TRUE(store.storeSetCookie(Url::parse("https://share.kestrune.test/api/me"),
                                     " sid = a b ; path=/ ; SECURE ; httponly; Max-Age=3600; samesite=Strict"));
    // The leading dot goes and the name is lowered to kestrune.test. Giving a Domain is what
    // clears hostOnly.
    ASSERT_TRUE(store.storeSetCookie(Url::parse("https://share.kestrune.test/"), "wide=1; Domain=.Kestrune.Test"));
    const auto all = store.allCookies();
    // Stops the test before the indexes below could run past the end. Those indexes also expect
    // the cookies in the order they were stored.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "sid");
    EXPECT_EQ(all[0].value, "a b");
    EXPECT_EQ(all[0].domain, "share.kestrune.test");
    EXPECT_TRUE(all[0].hostOnly);
    EXPECT_EQ(all[0].path, "/");
    EXPECT_TRUE(all[0].secure);
    EXPECT_TRUE(all[0].httpOnly);
    EXPECT_EQ(all[0].sameSite, "Strict");
    ASSERT_TRUE(all[0].expires.has_value());
    // Max-Age is turned into an absolute time when the line is stored: 1700000000 + 3600 =
    // 1700003600.
    EXPECT_DOUBLE_EQ(all[0].expires->secondsSince1970, kNow + 3600);
    EXPECT_EQ(all[1].domain, "kestrune.test");
    EXPECT_FALSE(all[1].hostOnly);
    EXPECT_FALSE(all[1].expires.has_value());
}

TEST(CookieStore, ParsesCookieDatesLeniently) {
    // Weekday, separators and field order are free, and the two-digit year 15 means 2015.
    // Impossible days such as 31 April or 29 February 2022 are refused and do not roll over into
    // the next month, while 29 February 2020 is a real date. A date without a time of day is
    // refused as well.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"Wed, 21 Oct 2015 07:28:00 GMT", 1445412480},
        {"Wednesday, 21-Oct-15 07:28:00 GMT", 1445412480},
        {"Wed Oct 21 07:28:00 2015", 1445412480},
        {"21 oct 2015 7:28:0", 1445412480},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Sat, 29 Feb 2020 23:59:59 GMT", 1583020799},
        {"Fri, 31 Apr 2015 00:00:00 GMT", std::nullopt},
        {"Tue, 29 Feb 2022 00:00:00 GMT", std::nullopt},
        {"Wed, 21 Oct 1600 07:28:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2015 24:00:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2015", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = HttpCookie::parseCookieDate(text);
        // The 1970 row parses to 0, so failure has to show as an empty optional and not as zero.
        // Stopping on a mismatch also keeps the dereference below from touching an empty result.
        ASSERT_EQ(parsed.has_value(), expected.has_value());
        if (expected) {
            EXPECT_DOUBLE_EQ(parsed->secondsSince1970, *expected);
        }
    }
}

TEST(CookieStore, ExpiresCookiesOnTheInjectedDateSource) {
    double now = kNow;
    // Captured by reference, so each assignment to now moves the store's time.
    CookieStore store([&now] { return Date{now}; });
    const Url origin = Url::parse(kOrigin);
    ASSERT_TRUE(store.storeSetCookie(origin, "short=1; Path=/; Max-Age=60"));
    ASSERT_TRUE(store.storeSetCookie(origin, "session=1; Path=/"));
    now = kNow + 59;
    // Both cookies have the path / and the same creation time, so the order in which they were
    // stored settles the header.
    EXPECT_EQ(store.cookieHeaderFor(origin), "short=1; session=1");
    // The end is exclusive: with Max-Age=60 the cookie is still sent at kNow + 59 and is gone at
    // exactly kNow + 60.
    now = kNow + 60;
    EXPECT_EQ(store.cookieHeaderFor(origin), "session=1");
    EXPECT_EQ(store.allCookies().size(), 1u);
}

// Name, domain and path together identify a cookie, so a at / and a at /api exist side by side.
// The header puts longer paths first, then earlier creation times: a=deep leads with /api,
// a=rotated follows with the creation time kNow, and b=root with kNow + 1 comes last.
TEST(CookieStore, ReplacesByNameDomainAndPathAndOrdersTheHeader) {
    double now = kNow;
    CookieStore store([&now] { return Date{now}; });
    const Url page = Url::parse("https://share.kestrune.test/api/items");
    store.storeSetCookie(page, "a=root; Path=/");
    // Each step gets its own second, so creation times differ and the header order can be told
    // from them.
    now += 1;
    store.storeSetCookie(page, "b=root; Path=/");
    now += 1;
    store.storeSetCookie(page, "a=deep; Path=/api");
    now += 1;
    // Replacing keeps the original creation time, so "a" stays ahead of "b".
    store.storeSetCookie(page, "a=rotated; Path=/");
    EXPECT_EQ(store.cookieHeaderFor(page), "a=deep; a=rotated; b=root");
    // The path / of this URL does not lie under /api, so a=deep is left out.
    EXPECT_EQ(store.cookieHeaderFor(Url::parse(kOrigin)), "a=rotated; b=root");
    // An expired line removes exactly the cookie it names.
    store.storeSetCookie(page, "a=gone; Path=/api; Max-Age=0");
    EXPECT_EQ(store.cookieHeaderFor(page), "a=rotated; b=root");
    // No matching cookie gives an empty optional, not an empty string, so a caller can leave the
    // header out.
    EXPECT_FALSE(store.cookieHeaderFor(Url::parse("https://media.kestrune.test/")).has_value());
}

TEST(CookieStore, PlainHttpCannotReplaceASecureCookie) {
    CookieStore store([] { return Date{kNow}; });
    ASSERT_TRUE(store.storeSetCookie(Url::parse(kOrigin), "sid=secret; Secure; Path=/"));
    EXPECT_FALSE(store.storeSetCookie(Url::parse("http://share.kestrune.test/"), "sid=forged; Path=/"));
    // Comes from a subdomain and names the parent as Domain, so the refusal must look at the
    // cookie being replaced and not only at the sending host.
    EXPECT_FALSE(store.storeSetCookie(Url::parse("http://x.share.kestrune.test/"), "sid=forged; Path=/; Domain=share.kestrune.test"));
    EXPECT_EQ(store.cookieHeaderFor(Url::parse(kOrigin)), "sid=secret");
}

TEST(CookieStore, DeletesOnlyTheValueItWasAskedToDelete) {
    CookieStore store([] { return Date{kNow}; });
    const Url origin = Url::parse(kOrigin);
    store.storeSetCookie(origin, "__Host-zorvane_session=old; Secure; Path=/");
    // A copy made before the value changes, standing for a caller that still holds the old cookie.
    auto held = store.cookiesFor(origin).at(0);
    store.storeSetCookie(origin, "__Host-zorvane_session=rotated; Secure; Path=/");
    EXPECT_FALSE(store.deleteCookie(held)) << "the rotated value must survive a delete of the old one";
    EXPECT_EQ(store.cookieHeaderFor(origin), "__Host-zorvane_session=rotated");
    held.value = "rotated";
    // A delete needs the identity and the value to match, but the domain is normalized first: the
    // leading dot and the capital S make no difference.
    held.domain = ".Share.kestrune.test";
    EXPECT_TRUE(store.deleteCookie(held));
    EXPECT_TRUE(store.allCookies().empty());

    store.storeSetCookie(origin, "a=1; Path=/");
    store.removeAll();
    EXPECT_TRUE(store.allCookies().empty());
}

TEST(CookieStore, SetCookieTakesProgrammaticCookiesAsTheyAre) {
    CookieStore store([] { return Date{kNow}; });
    // The path is not set, so HttpCookie's default applies, and it has to cover / for the header
    // check below to pass.
    HttpCookie saved;
    saved.name = "__Host-zorvane_session";
    saved.value = "from-vault";
    saved.domain = ".SHARE.kestrune.test";
    saved.secure = true;
    saved.expires = Date{kNow + 10};
    store.setCookie(saved);
    EXPECT_EQ(store.cookieHeaderFor(Url::parse(kOrigin)), "__Host-zorvane_session=from-vault");
    // Being set by program does not lift the Secure rule, which still applies when cookies are
    // picked for a URL.
    EXPECT_FALSE(store.cookieHeaderFor(Url::parse("http://share.kestrune.test/")).has_value());
    saved.expires = Date{kNow - 1};
    store.setCookie(saved);
    EXPECT_TRUE(store.allCookies().empty()) << "an expired cookie removes the one it names";
}

TEST(CookieStore, SharedStoreIsOneInstance) { EXPECT_EQ(&CookieStore::shared(), &CookieStore::shared()); }

TEST(WebViewCookieStore, InMemoryStoreKeepsExpiredCookiesAndDeletesByValue) {
    InMemoryWebViewCookieStore store;
    HttpCookie cookie;
    cookie.name = "__Host-zorvane_session";
    cookie.value = "v1";
    cookie.domain = "share.kestrune.test";
    cookie.secure = true;
    // One second after the start of 1970, so long past; a CookieStore at kNow would drop this
    // cookie.
    cookie.expires = Date{1};
    store.setCookie(cookie);
    ASSERT_EQ(store.allCookies().size(), 1u) << "the web view reports expired cookies too";
    // Copied before the value changes to v2. Deleting this copy later must leave the newer cookie
    // in place, as the values differ.
    HttpCookie older = cookie;
    cookie.value = "v2";
    // Same name, domain and path as before, so it replaces the first cookie and the count stays at
    // 1.
    store.setCookie(cookie);
    ASSERT_EQ(store.allCookies().size(), 1u);
    store.deleteCookie(older);
    EXPECT_EQ(store.allCookies().at(0).value, "v2");
    store.deleteCookie(cookie);
    EXPECT_TRUE(store.allCookies().empty());
}
