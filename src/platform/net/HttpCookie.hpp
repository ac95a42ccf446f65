#pragma once

#include "platform/net/Url.hpp"
#include "platform/time/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// One cookie as a cookie store keeps it. A cookie is identified by (name, domain, path).
struct HttpCookie {
    std::string name;
    std::string value;
    // Lower-case host name without a leading dot.
    std::string domain;
    std::string path = "/";
    // True when the cookie goes back only to `domain` itself (no Domain attribute was given);
    // false when it also goes to the subdomains of `domain`.
    bool hostOnly = true;
    bool secure = false;
    bool httpOnly = false;
    // Absent for a cookie that lasts as long as the session that holds it.
    std::optional<Date> expires;
    // The SameSite attribute as sent ("Strict", "Lax", "None"), empty when absent.
    std::string sameSite;
    Date created;

    bool operator==(const HttpCookie&) const = default;

    bool isExpired(Date now) const { return expires && expires->secondsSince1970 <= now.secondsSince1970; }
    bool sameIdentity(const HttpCookie& other) const {
        return name == other.name && domain == other.domain && path == other.path;
    }
    // Whether a request to `url` carries this cookie: domain (host-only or domain match),
    // path match and, for a secure cookie, an https URL. Expiry is not looked at.
    bool matches(const Url& url) const;

    // Reads one Set-Cookie header value received from `requestUrl`, as a user agent stores
    // it: host-only unless a Domain attribute (a trailing dot ignored) names the request host or
    // one of its parent domains, never a single label such as "test" or a public suffix such as
    // "co.uk" (such a Domain naming the request host itself leaves the cookie host-only); Path
    // defaults to the directory of the request path; Max-Age takes precedence over Expires;
    // Secure cookies only from https; "__Secure-" needs Secure, "__Host-" needs Secure, no
    // Domain and Path=/.
    // Returns nullopt for a line that must be ignored. The result may already be expired:
    // storing it then removes the cookie it replaces.
    static std::optional<HttpCookie> parseSetCookie(std::string_view line, const Url& requestUrl, Date now);

    // RFC 6265 domain match: host equals domain, or host ends with "." + domain and is not an IP address.
    static bool domainMatches(std::string_view host, std::string_view domain);
    // RFC 6265 path match.
    static bool pathMatches(std::string_view requestPath, std::string_view cookiePath);
    // Parses an Expires attribute value with RFC 6265's lenient cookie-date algorithm.
    static std::optional<Date> parseCookieDate(std::string_view text);
};

}  // namespace kestrune
