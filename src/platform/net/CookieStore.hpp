#pragma once

#include "platform/net/HttpCookie.hpp"
#include "platform/net/Url.hpp"
#include "platform/time/Date.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Cookies as a user agent keeps them: stored from Set-Cookie lines or set directly, replaced
// by (name, domain, path), dropped once expired. Thread-safe.
class CookieStore {
public:
    using DateSource = std::function<Date()>;

    explicit CookieStore(DateSource now = &Date::now);
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // The process-wide store that scene clients share (the application's shared storage).
    static CookieStore& shared();

    // Stores what one Set-Cookie line received from `url` asks for. Returns false when the
    // line was ignored (malformed, bad domain, prefix rules, or a plain-http attempt to
    // replace a secure cookie). An already expired cookie removes the one it names.
    bool storeSetCookie(const Url& url, std::string_view line);
    void storeSetCookies(const Url& url, const std::vector<std::string>& lines);

    // Puts a cookie in as it is, replacing the one with the same (name, domain, path).
    // The domain is lower-cased and stripped of a leading dot. An expired cookie only removes.
    void setCookie(HttpCookie cookie);

    // The unexpired cookies a request to `url` carries, longest path first, then oldest first.
    std::vector<HttpCookie> cookiesFor(const Url& url) const;
    // "name=value; name2=value2" for `url`; nullopt when no cookie applies.
    std::optional<std::string> cookieHeaderFor(const Url& url) const;
    // Every unexpired cookie, in storage order.
    std::vector<HttpCookie> allCookies() const;

    // Removes the cookie with this name, domain, path and value; false when none matched
    // (so a newer value stored meanwhile is left alone).
    bool deleteCookie(const HttpCookie& cookie);
    void removeAll();

private:
    void insertLocked(HttpCookie cookie);
    void dropExpiredLocked(Date now) const;

    DateSource now_;
    mutable std::mutex mutex_;
    mutable std::vector<HttpCookie> cookies_;
};

// Builds a Cookie header value from cookies in the order given.
std::string cookieHeaderValue(const std::vector<HttpCookie>& cookies);

}  // namespace kestrune
