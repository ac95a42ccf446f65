/*
 * Answers two questions about URLs by checking scheme and credentials and then comparing whole
 * lower-cased hosts with the configured ones. The results have opposite senses: the media
 * functions return true to allow, the sign-in functions return true to block. Text that cannot be
 * parsed ends on the refusing side in both.
 */
#include "transfers/ZorvaneShareURLPolicies.hpp"

#include "platform/text/AsciiText.hpp"
#include "platform/net/UriReference.hpp"

namespace kestrune {

namespace {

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
    // Refused before the comparison, so an empty host in the settings cannot match an empty one in
    // the URL.
    if (host.empty()) return false;
    // Hosts must be equal as a whole; a subdomain of either does not match.
    return host == asciiLowercased(settings.defaultHost()) || host == asciiLowercased(settings.mediaHost);
}

bool isAllowedShareMediaURL(std::string_view text, const ZorvaneShareSettings& settings) {
    if (!isPlainURLText(text)) return false;
    const auto url = Url::tryParse(text);
    return url && isAllowedShareMediaURL(*url, settings);
}

bool shouldBlockSignInNavigation(std::string_view url, std::string_view defaultHost) {
    // The scheme comes from the generic syntax: Url holds only http(s) and would lose "about:".
    const auto reference = UriReference::split(url);
    if (!reference) return true;
    const std::string scheme = reference->lowercaseScheme();
    // Returns before the host checks, as "about:" pages have no host to compare.
    if (scheme == "about") return false;
    if (scheme != "https") return true;
    if (!isPlainURLText(url)) return true;
    const auto parsed = Url::tryParse(url);
    if (!parsed) return true;
    if (parsed->user() || parsed->password()) return true;
    const std::string host = asciiLowercased(parsed->host());
    return host.empty() || host != asciiLowercased(defaultHost);
}

bool shouldBlockSignInNavigation(const std::optional<std::string_view>& url, std::string_view defaultHost) {
    // Dereferencing selects the string_view overload, so this does not call itself.
    return !url || shouldBlockSignInNavigation(*url, defaultHost);
}

}  // namespace kestrune
