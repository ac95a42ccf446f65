/*
 * Parses Set-Cookie lines and cookie dates, and decides which requests a cookie belongs to.
 * parseSetCookie splits off the name and value, gathers the attributes in one pass, and only then
 * settles expiry, domain, path and the name prefix rules, so these do not depend on the order in
 * which different attributes appear. An unusable attribute is mostly skipped, while a broken rule
 * refuses the whole cookie with nullopt. The domain and path tests are shared with the store, and
 * domainMatches also checks the Domain attribute while parsing.
 */
#include "platform/net/HttpCookie.hpp"

#include "platform/net/PublicSuffix.hpp"
#include "platform/text/AsciiText.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace kestrune {

namespace {

// Limits the name and value added together, without the '='.
constexpr std::size_t maxNameValueBytes = 4096;
constexpr std::size_t maxAttributeValueBytes = 1024;

// Strips spaces and tabs only and returns a view into the caller's text; other control characters
// stay for hasControlCharacter to find.
std::string_view trimWhitespace(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiEqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char raw) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and would
        // count as control characters.
        const auto c = static_cast<unsigned char>(raw);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

bool isIpAddress(std::string_view host) {
    if (!host.empty() && host.front() == '[') return true;
    if (host.empty()) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return dots == 3;
}

// The directory of the request path, without its last slash: "/a/b" gives "/a", while "/a" gives
// "/".
std::string defaultPath(std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') return "/";
    const auto lastSlash = requestPath.rfind('/');
    if (lastSlash == 0) return "/";
    return std::string(requestPath.substr(0, lastSlash));
}

// The colon (0x3A) falls between two of these ranges and is no delimiter, so "08:49:37" stays one
// token.
bool isDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Reads 1 to maxDigits digits at the start of `token`, requiring a non-digit (or the end) after them.
std::optional<int> leadingNumber(std::string_view token, std::size_t minDigits, std::size_t maxDigits,
                                 std::size_t* consumed = nullptr) {
    std::size_t count = 0;
    int value = 0;
    while (count < token.size() && std::isdigit(static_cast<unsigned char>(token[count]))) {
        // One digit too many fails instead of cutting the number short, so "1994" is not taken as
        // day 19. The limit also keeps the value far from overflow.
        if (count == maxDigits) return std::nullopt;
        value = value * 10 + (token[count] - '0');
        ++count;
    }
    if (count < minDigits) return std::nullopt;
    if (consumed) *consumed = count;
    return value;
}

// The values are not range-checked yet: "99:99:99" parses, and parseCookieDate refuses it.
struct TimeOfDay {
    int hour, minute, second;
};

std::optional<TimeOfDay> parseTime(std::string_view token) {
    std::size_t used = 0;
    auto hour = leadingNumber(token, 1, 2, &used);
    if (!hour || used >= token.size() || token[used] != ':') return std::nullopt;
    token.remove_prefix(used + 1);
    auto minute = leadingNumber(token, 1, 2, &used);
    if (!minute || used >= token.size() || token[used] != ':') return std::nullopt;
    token.remove_prefix(used + 1);
    // `used` is not looked at after the seconds, so a token may carry other characters behind
    // them, but not a third digit.
    auto second = leadingNumber(token, 1, 2, &used);
    if (!second) return std::nullopt;
    return TimeOfDay{*hour, *minute, *second};
}

}  // namespace

bool HttpCookie::domainMatches(std::string_view host, std::string_view domain) {
    if (domain.empty()) return false;
    if (host == domain) return true;
    if (isIpAddress(host)) return false;
    // The dot before the suffix keeps "badexample.com" out of "example.com". For "a.example.com"
    // the sizes are 13 and 11, so the dot is looked for at index 1. The comparison is
    // case-sensitive, so both names must already be in the same case.
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

bool HttpCookie::pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath.empty()) requestPath = "/";
    if (requestPath == cookiePath) return true;
    if (cookiePath.empty() || requestPath.size() < cookiePath.size() ||
        requestPath.substr(0, cookiePath.size()) != cookiePath) {
        return false;
    }
    // A prefix must end at a path segment. The cookie path "/docs" covers "/docs/a" but not
    // "/docsearch". The index is in range because equal paths returned earlier, so the request
    // path is longer here.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

bool HttpCookie::matches(const Url& url) const {
    const std::string& host = url.host();
    // A host-only cookie goes back to exactly the host that set it; the others also go to
    // subdomains.
    const bool domainOk = hostOnly ? host == domain : domainMatches(host, domain);
    return domainOk && pathMatches(url.path(), path) && (!secure || url.scheme() == "https");
}

// Tokens are tried as time, day, month and year in that order, and each field keeps the first
// token that fits. In "Sun, 06 Nov 1994 08:49:37 GMT", "Sun" and "GMT" fit nothing and are passed
// over, "06" is the day, "1994" has too many digits for a day and becomes the year.
std::optional<Date> HttpCookie::parseCookieDate(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    std::optional<TimeOfDay> time;
    std::optional<int> day;
    std::optional<int> month;
    std::optional<int> year;

    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        const std::string_view token = text.substr(start, i - start);
        if (token.empty()) continue;
        if (!time) {
            if (auto parsed = parseTime(token)) {
                time = parsed;
                continue;
            }
        }
        if (!day) {
            if (auto parsed = leadingNumber(token, 1, 2)) {
                day = parsed;
                continue;
            }
        }
        if (!month && token.size() >= 3) {
            // Only the first three letters count, so "November" works as well as "Nov".
            const std::string prefix = asciiLowercased(token.substr(0, 3));
            const auto found = std::find(months.begin(), months.end(), prefix);
            if (found != months.end()) {
                month = static_cast<int>(found - months.begin()) + 1;
                continue;
            }
        }
        if (!year) {
            if (auto parsed = leadingNumber(token, 2, 4)) {
                year = parsed;
                continue;
            }
        }
    }
    if (!time || !day || !month || !year) return std::nullopt;
    int fullYear = *year;
    // Two-digit years are split at 70: 94 means 1994 and 69 means 2069. The first step yields 1970
    // to 1999, which the second leaves alone.
    if (fullYear >= 70 && fullYear <= 99) fullYear += 1900;
    if (fullYear >= 0 && fullYear <= 69) fullYear += 2000;
    // The limit of 1601 also refuses three-digit years such as 199, which the century rule does
    // not touch. The month needs no check because it comes from the table.
    if (*day < 1 || *day > 31 || fullYear < 1601 || time->hour > 23 || time->minute > 59 || time->second > 59) {
        return std::nullopt;
    }
    // A day that the month does not have (31 April) is no date at all.
    long long checkYear = 0;
    unsigned checkMonth = 0;
    unsigned checkDay = 0;
    const long long days = daysFromCivil(fullYear, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    civilFromDays(days, checkYear, checkMonth, checkDay);
    // An impossible day comes back as an early day of the next month, so comparing the day alone
    // is enough.
    if (checkDay != static_cast<unsigned>(*day)) return std::nullopt;
    // The time 08:49:37 adds 28800 + 2940 + 37 = 31777 seconds to the start of the day.
    return Date{static_cast<double>(days) * 86400.0 + time->hour * 3600.0 + time->minute * 60.0 + time->second};
}

std::optional<HttpCookie> HttpCookie::parseSetCookie(std::string_view line, const Url& requestUrl, Date now) {
    const auto firstSemicolon = line.find(';');
    const std::string_view pair = line.substr(0, firstSemicolon);
    std::string_view attributes =
        firstSemicolon == std::string_view::npos ? std::string_view{} : line.substr(firstSemicolon + 1);

    // The first '=' separates them, so "a=b=c" has the name "a" and the value "b=c". An empty
    // value is allowed, but an empty name is not.
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = trimWhitespace(pair.substr(0, eq));
    const std::string_view value = trimWhitespace(pair.substr(eq + 1));
    if (name.empty() || name.size() + value.size() > maxNameValueBytes || hasControlCharacter(name) ||
        hasControlCharacter(value)) {
        return std::nullopt;
    }

    HttpCookie cookie;
    cookie.name = std::string(name);
    cookie.value = std::string(value);
    cookie.created = now;

    // Collected here and applied after the loop. When an attribute is repeated, the last usable
    // one wins.
    std::optional<std::string> domainAttribute;
    std::optional<std::string> pathAttribute;
    std::optional<Date> maxAgeExpiry;
    std::optional<Date> expiresExpiry;

    while (!attributes.empty()) {
        const auto next = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, next);
        attributes = next == std::string_view::npos ? std::string_view{} : attributes.substr(next + 1);

        const auto attributeEq = attribute.find('=');
        const std::string_view attributeName = trimWhitespace(attribute.substr(0, attributeEq));
        const std::string_view attributeValue =
            attributeEq == std::string_view::npos ? std::string_view{} : trimWhitespace(attribute.substr(attributeEq + 1));
        // Skips only this attribute; the cookie itself is kept.
        if (attributeValue.size() > maxAttributeValueBytes) continue;

        if (asciiEqualsIgnoringCase(attributeName, "expires")) {
            if (auto date = parseCookieDate(attributeValue)) expiresExpiry = date;
        } else if (asciiEqualsIgnoringCase(attributeName, "max-age")) {
            if (attributeValue.empty()) continue;
            const bool negative = attributeValue.front() == '-';
            const std::string_view digits = negative ? attributeValue.substr(1) : attributeValue;
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                continue;
            }
            double seconds = 0;
            for (char c : digits) {
                // Capping at every step keeps a very long run of digits finite.
                seconds = std::min(seconds * 10 + (c - '0'), 1e15);  // far beyond any real expiry
            }
            if (negative || seconds <= 0) {
                // Zero or a negative age means already expired. The lowest possible date says so
                // whatever the clock reads, and the store then removes the cookie of the same
                // identity.
                maxAgeExpiry = Date{-std::numeric_limits<double>::max()};
            } else {
                maxAgeExpiry = Date{now.secondsSince1970 + seconds};
            }
        } else if (asciiEqualsIgnoringCase(attributeName, "domain")) {
            if (attributeValue.empty()) continue;
            std::string_view domain = attributeValue;
            if (domain.front() == '.') domain.remove_prefix(1);
            // "example.co.uk." is the same domain as "example.co.uk", and must be judged as one.
            if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
            domainAttribute = asciiLowercased(domain);
        } else if (asciiEqualsIgnoringCase(attributeName, "path")) {
            pathAttribute = (attributeValue.empty() || attributeValue.front() != '/') ? defaultPath(requestUrl.path())
                                                                                      : std::string(attributeValue);
        } else if (asciiEqualsIgnoringCase(attributeName, "secure")) {
            cookie.secure = true;
        } else if (asciiEqualsIgnoringCase(attributeName, "httponly")) {
            cookie.httpOnly = true;
        } else if (asciiEqualsIgnoringCase(attributeName, "samesite")) {
            cookie.sameSite = std::string(attributeValue);
        }
    }

    // Max-Age wins over Expires wherever the two stand in the line.
    if (maxAgeExpiry) {
        cookie.expires = maxAgeExpiry;
    } else if (expiresExpiry) {
        cookie.expires = expiresExpiry;
    }

    const std::string& host = requestUrl.host();
    // Without a Domain attribute the cookie belongs to the request host alone.
    cookie.hostOnly = true;
    cookie.domain = host;
    if (domainAttribute) {
        // A Domain attribute widens the cookie to the subdomains of the request host or of one of
        // its parent domains, never to a name that no single site owns: a bare label or a public
        // suffix ("co.uk", "github.io"). Such a name is accepted only from that very host, and the
        // cookie then stays host-only.
        const bool ownedBySite =
            domainAttribute->find('.') != std::string::npos && !isPublicSuffix(*domainAttribute);
        if (ownedBySite) {
            if (!domainMatches(host, *domainAttribute)) return std::nullopt;
            cookie.hostOnly = false;
            cookie.domain = *domainAttribute;
        } else {
            std::string_view bareHost = host;
            if (!bareHost.empty() && bareHost.back() == '.') bareHost.remove_suffix(1);
            // "Domain=localhost" is accepted from localhost itself and refused from "a.localhost".
            // The host's trailing dot is dropped first because the attribute has already lost its
            // own.
            if (*domainAttribute != bareHost) return std::nullopt;
        }
    }
    cookie.path = pathAttribute ? *pathAttribute : defaultPath(requestUrl.path());

    const bool secureRequest = requestUrl.scheme() == "https";
    // Once this has passed, a secure cookie is known to come from https, so the prefix rules below
    // need to test only the flag.
    if (cookie.secure && !secureRequest) return std::nullopt;
    if (startsWithIgnoringCase(cookie.name, "__Secure-") && !cookie.secure) return std::nullopt;
    // This prefix ties a cookie to one host and the whole site: it must be secure, name no Domain,
    // and have an explicit Path that results in "/". The default path is not enough, even where it
    // would be "/".
    if (startsWithIgnoringCase(cookie.name, "__Host-") &&
        (!cookie.secure || domainAttribute.has_value() || !pathAttribute || *pathAttribute != "/")) {
        return std::nullopt;
    }
    return cookie;
}

}  // namespace kestrune
