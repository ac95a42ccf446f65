/*
 * Keeps cookies in memory in one vector guarded by a mutex, and picks out those that a request
 * should carry. Cookies from Set-Cookie lines and cookies set directly both end in insertLocked,
 * which replaces, removes or appends and holds the size limits. Reads drop expired cookies first.
 * New cookies go to the back and replaced ones keep their place, so the front holds the
 * longest-stored entries, which the limits evict first.
 */
#include "platform/net/CookieStore.hpp"

#include <algorithm>
#include <cctype>

namespace kestrune {

namespace {

// Bounds what one site can make us keep.
constexpr std::size_t maxCookiesPerDomain = 180;
constexpr std::size_t maxCookies = 3000;

// Storing and deleting both pass through this, so ".Example.com" and "example.com" name the same
// stored domain.
std::string normalisedDomain(std::string domain) {
    while (!domain.empty() && domain.front() == '.') domain.erase(domain.begin());
    for (auto& c : domain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return domain;
}

}  // namespace

std::string cookieHeaderValue(const std::vector<HttpCookie>& cookies) {
    std::string header;
    for (const auto& cookie : cookies) {
        // After the first cookie the header holds at least its '=', so this test also works for an
        // empty name and value.
        if (!header.empty()) header += "; ";
        header += cookie.name;
        header += '=';
        header += cookie.value;
    }
    return header;
}

// An empty function would throw when called, so it is replaced by the real clock.
CookieStore::CookieStore(DateSource now) : now_(now ? std::move(now) : DateSource(&Date::now)) {}

CookieStore& CookieStore::shared() {
    static CookieStore store;
    return store;
}

bool CookieStore::storeSetCookie(const Url& url, std::string_view line) {
    const Date now = now_();
    auto cookie = HttpCookie::parseSetCookie(line, url, now);
    if (!cookie) return false;
    std::lock_guard lock(mutex_);
    if (!cookie->secure && url.scheme() != "https") {
        // Plain http must not overwrite (or shadow) a secure cookie.
        const bool shadowsSecure = std::any_of(cookies_.begin(), cookies_.end(), [&](const HttpCookie& existing) {
            // The domains are compared in both directions, so a secure cookie on either the parent
            // or the subdomain blocks. For paths, a secure cookie at "/login" blocks a new one at
            // "/login/x" but not one at "/".
            return existing.secure && existing.name == cookie->name &&
                   (HttpCookie::domainMatches(existing.domain, cookie->domain) ||
                    HttpCookie::domainMatches(cookie->domain, existing.domain)) &&
                   HttpCookie::pathMatches(cookie->path, existing.path);
        });
        if (shadowsSecure) return false;
    }
    // The lock is still held from the check above, so no other thread can add a secure cookie in
    // between.
    insertLocked(std::move(*cookie));
    return true;
}

void CookieStore::storeSetCookies(const Url& url, const std::vector<std::string>& lines) {
    // Each line takes the lock by itself, and an ignored line does not stop the later ones.
    for (const auto& line : lines) storeSetCookie(url, line);
}

void CookieStore::setCookie(HttpCookie cookie) {
    cookie.domain = normalisedDomain(std::move(cookie.domain));
    // pathMatches refuses an empty cookie path, so such a cookie would not be sent with any
    // request.
    if (cookie.path.empty()) cookie.path.push_back('/');
    std::lock_guard lock(mutex_);
    insertLocked(std::move(cookie));
}

// The caller must hold mutex_. The clock is also called under that lock, so a date source must not
// call back into this store.
void CookieStore::insertLocked(HttpCookie cookie) {
    const Date now = now_();
    auto existing = std::find_if(cookies_.begin(), cookies_.end(),
                                 [&](const HttpCookie& stored) { return stored.sameIdentity(cookie); });
    if (cookie.isExpired(now)) {
        if (existing != cookies_.end()) cookies_.erase(existing);
        return;
    }
    if (existing != cookies_.end()) {
        // Keeping the first creation time means that a changed value does not move the cookie in
        // the order cookiesFor returns.
        cookie.created = existing->created;
        *existing = std::move(cookie);
        return;
    }
    // Expired cookies go before the counts below, so that they do not push out live ones. This
    // invalidates iterators, and `existing` is not used after it.
    dropExpiredLocked(now);
    const auto sameDomain = [&](const HttpCookie& stored) { return stored.domain == cookie.domain; };
    if (static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), sameDomain)) >=
        maxCookiesPerDomain) {
        // The count above proves that a match exists, so end() is not erased here.
        cookies_.erase(std::find_if(cookies_.begin(), cookies_.end(), sameDomain));
    }
    if (cookies_.size() >= maxCookies) cookies_.erase(cookies_.begin());
    cookies_.push_back(std::move(cookie));
}

void CookieStore::dropExpiredLocked(Date now) const {
    std::erase_if(cookies_, [&](const HttpCookie& cookie) { return cookie.isExpired(now); });
}

std::vector<HttpCookie> CookieStore::cookiesFor(const Url& url) const {
    const Date now = now_();
    std::vector<HttpCookie> result;
    {
        std::lock_guard lock(mutex_);
        dropExpiredLocked(now);
        for (const auto& cookie : cookies_) {
            if (cookie.matches(url)) result.push_back(cookie);
        }
    }
    // The sort works on copies, after the lock is released. Being stable, it leaves cookies with
    // equal path length and creation time in storage order.
    std::stable_sort(result.begin(), result.end(), [](const HttpCookie& a, const HttpCookie& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        return a.created.secondsSince1970 < b.created.secondsSince1970;
    });
    return result;
}

std::optional<std::string> CookieStore::cookieHeaderFor(const Url& url) const {
    const auto cookies = cookiesFor(url);
    if (cookies.empty()) return std::nullopt;
    return cookieHeaderValue(cookies);
}

std::vector<HttpCookie> CookieStore::allCookies() const {
    const Date now = now_();
    std::lock_guard lock(mutex_);
    dropExpiredLocked(now);
    return cookies_;
}

bool CookieStore::deleteCookie(const HttpCookie& cookie) {
    const std::string domain = normalisedDomain(cookie.domain);
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(cookies_.begin(), cookies_.end(), [&](const HttpCookie& stored) {
        return stored.name == cookie.name && stored.domain == domain && stored.path == cookie.path &&
               stored.value == cookie.value;
    });
    if (found == cookies_.end()) return false;
    cookies_.erase(found);
    return true;
}

void CookieStore::removeAll() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

}  // namespace kestrune
