/*
 * Decides which cookie may stand for the signed-in session. validCookie checks the generation
 * first, then puts the candidates through isUsableSessionCookie, whose host test normalises both
 * names before comparing them.
 */
#include "share-client/ZorvaneShareSessionCredentials.hpp"

#include "platform/text/AsciiText.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// Both sides of a host comparison pass through here: ".Example.COM." equals "example.com", while
// "media.example.com" still differs.
std::string normalisedDomain(std::string_view domain) {
    while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    while (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    return asciiLowercased(domain);
}

}  // namespace

bool ZorvaneShareSessionCredentials::isHostCookie(const HttpCookie& cookie, std::string_view serviceHost) {
    return normalisedDomain(cookie.domain) == normalisedDomain(serviceHost);
}

bool ZorvaneShareSessionCredentials::isSessionCookie(const HttpCookie& cookie, std::string_view serviceHost) {
    return cookie.name == zorvaneSessionCookieName && isHostCookie(cookie, serviceHost);
}

bool ZorvaneShareSessionCredentials::isUsableSessionCookie(const HttpCookie& cookie, std::string_view serviceHost,
                                                           Date now) {
    // The __Host- name prefix requires a secure cookie with path "/", so one lacking either is
    // refused even when name and host match.
    return cookie.name == zorvaneSessionCookieName && !cookie.value.empty() && isHostCookie(cookie, serviceHost) &&
           cookie.path == "/" && cookie.secure && !cookie.isExpired(now);
}

std::optional<HttpCookie> ZorvaneShareSessionCredentials::validCookie(std::uint64_t currentGeneration,
                                                                      const std::vector<HttpCookie>& cookies,
                                                                      std::string_view serviceHost, Date now) const {
    // An unset generation matches nothing, not even 0, so default-constructed credentials yield no
    // cookie whatever `cookies` holds.
    if (!generation || *generation != currentGeneration) return std::nullopt;
    for (const auto& cookie : cookies) {
        if (isUsableSessionCookie(cookie, serviceHost, now)) return cookie;
    }
    // Tested again against `now`, because a cookie that was usable when selected may have expired
    // since.
    if (selectedCookie && isUsableSessionCookie(*selectedCookie, serviceHost, now)) return selectedCookie;
    return std::nullopt;
}

}  // namespace kestrune
