#pragma once

#include "platform/net/HttpCookie.hpp"
#include "platform/time/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The cookie that keeps a user signed in to the sharing service.
inline constexpr std::string_view zorvaneSessionCookieName = "__Host-zorvane_session";

// Which session cookie the client selected, and for which transport generation.
struct ZorvaneShareSessionCredentials {
    std::optional<std::uint64_t> generation;
    std::optional<HttpCookie> selectedCookie;

    // For the current `generation` only: the first usable session cookie of `cookies` (the
    // origin's cookies, which may hold a newer one), else the selected cookie while still usable.
    std::optional<HttpCookie> validCookie(std::uint64_t generation, const std::vector<HttpCookie>& cookies,
                                          std::string_view serviceHost, Date now) const;

    // The session cookie's name, a value, the service host itself as domain, path "/", secure,
    // and no expiry or one later than now.
    static bool isUsableSessionCookie(const HttpCookie& cookie, std::string_view serviceHost, Date now);
    // A cookie whose domain, lower-cased and stripped of leading and trailing dots, is the service
    // host exactly (not the media host, not a subdomain).
    static bool isHostCookie(const HttpCookie& cookie, std::string_view serviceHost);
    // A host cookie with the session cookie's name.
    static bool isSessionCookie(const HttpCookie& cookie, std::string_view serviceHost);

    bool operator==(const ZorvaneShareSessionCredentials&) const = default;
};

}  // namespace kestrune
