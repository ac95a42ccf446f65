/*
 * Accepts a string member only if libcurl can parse it as an absolute or relative URL, and returns
 * its text unchanged. WireObject's own errors for a missing or mistyped member come first.
 */
#include "share-wire/WireUrlReference.hpp"

#include <curl/curl.h>

#include <memory>

namespace kestrune {

bool isWireUrlReference(const std::string& text) {
    // c_str() would end at an embedded NUL, leaving the remainder unchecked.
    if (text.empty() || text.find('\0') != std::string::npos) return false;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return false;
    // With a base already set, a relative reference such as "/a/b" resolves against it.
    if (curl_url_set(url.get(), CURLUPART_URL, "https://origin.invalid/", 0) != CURLUE_OK) return false;
    return curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) ==
           CURLUE_OK;
}

namespace {

std::string checked(const WireObject& object, std::string_view key, std::string text) {
    if (!isWireUrlReference(text)) {
        throw WireDecodingError("the string at " + object.pathOf(key) + " is not a valid URL");
    }
    return text;
}

}  // namespace

std::string requiredWireUrl(const WireObject& object, std::string_view key) {
    return checked(object, key, object.requiredString(key));
}

std::optional<std::string> optionalWireUrl(const WireObject& object, std::string_view key) {
    auto text = object.optionalString(key);
    // Absence passes unchecked, but a present empty string is refused.
    if (!text) return std::nullopt;
    return checked(object, key, std::move(*text));
}

}  // namespace kestrune
