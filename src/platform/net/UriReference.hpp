#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// URL text taken apart by the generic syntax of RFC 3986 (scheme ":" ["//" authority] path
// ["?" query] ["#" fragment]), for the URLs the landed Url cannot hold: the sign-in callback
// "zorvane.kestrune:/auth/passkey?…" and "about:blank". Nothing is resolved or normalised; every
// part keeps its percent-encoding as written.
struct UriReference {
    // As written (compare it without case).
    std::string scheme;
    // Present when "//" follows the scheme, even when empty ("x:///p").
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Nothing unless the text starts with a scheme (a letter, then letters, digits, "+", "-", "."),
    // holds only printable ASCII without space or backslash (text another parser might read
    // differently), and every "%" starts an escape of two hexadecimal digits.
    static std::optional<UriReference> split(std::string_view text);

    // The scheme in lower case.
    std::string lowercaseScheme() const;
    // The query split at "&" and "=" and percent-decoded as Url::queryItems does ("+" reads as a
    // space, empty pieces are skipped, a piece without "=" has an empty value); empty without query.
    std::vector<std::pair<std::string, std::string>> queryItems() const;
};

}  // namespace kestrune
