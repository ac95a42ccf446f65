/*
 * Decides which addresses media may come from and where the sign-in view may navigate. The two
 * answers run in opposite directions: true allows a media address but blocks a navigation. Both
 * demand https, no user or password and a known host, compared without regard to ASCII case.
 */
#include "transfers/ZorvaneShareURLPolicies.hpp"

#include "platform/text/AsciiText.hpp"

namespace kestrune {

namespace {

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The first character must be a letter, so "a1:" has a scheme and "1a:" has none.
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of URL text, lower-cased: the letters before the first ":" (RFC 3986); absent when
// the text does not start with one.
std::optional<std::string> schemeOf(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(text[i], i == 0)) return std::nullopt;
    }
    return asciiLowercased(text.substr(0, colon));
}

// Printable ASCII without the backslash: what a browser's and libcurl's parsers read alike.
bool isPlainURLText(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '\\') return false;
    }
    return true;
}

}  // namespace

bool isAllowedShareMediaURL(const Url& url, const ZorvaneShareSettings& settings) {
    if (asciiLowercased(url.scheme()) != "https") return false;
    if (url.user() || url.password()) return false;
    const std::string host = asciiLowercased(url.host());
    if (host.empty()) return false;
    // Whole host names are compared, so a subdomain of either host is refused unless it is itself
    // configured.
    return host == asciiLowercased(settings.defaultHost()) || host == asciiLowercased(settings.mediaHost);
}

bool isAllowedShareMediaURL(std::string_view text, const ZorvaneShareSettings& settings) {
    // Tested on the raw text, before the parser can normalise anything.
    if (!isPlainURLText(text)) return false;
    const auto url = Url::tryParse(text);
    return url && isAllowedShareMediaURL(*url, settings);
}

bool shouldBlockSignInNavigation(const std::optional<std::string_view>& url, std::string_view defaultHost) {
    if (!url) return true;
    const auto scheme = schemeOf(*url);
    // Pages such as "about:blank" have no host, so they must pass before the https and host tests.
    if (scheme == "about") return false;
    if (scheme != "https") return true;
    if (!isPlainURLText(*url)) return true;
    const auto parsed = Url::tryParse(*url);
    if (!parsed) return true;
    if (parsed->user() || parsed->password()) return true;
    const std::string host = asciiLowercased(parsed->host());
    return host.empty() || host != asciiLowercased(defaultHost);
}

}  // namespace kestrune
