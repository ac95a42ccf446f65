#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// A URL that cannot be parsed, resolved or extended as asked.
class UrlError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An absolute http or https URL, parsed and composed with libcurl's URL API.
// The scheme and host are kept lower-case; path, query and fragment keep their
// percent-encoding exactly as given.
class Url {
public:
    // Throws UrlError for anything but an absolute http(s) URL with a host.
    static Url parse(std::string_view text);
    static std::optional<Url> tryParse(std::string_view text);

    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    // The port written in the URL, if any (an explicit default port is kept as written).
    std::optional<int> port() const { return port_; }
    // The written port or the scheme's default (80, 443).
    int effectivePort() const;
    // Percent-encoded path; "/" at least.
    const std::string& path() const { return path_; }
    // Percent-encoded query without "?"; absent when the URL has none.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }

    // The query split at "&" and "=", percent-decoded ("+" reads as a space).
    std::vector<std::pair<std::string, std::string>> queryItems() const;
    std::optional<std::string> queryValue(std::string_view name) const;

    // scheme://host[:port] with the port only when it is not the scheme's default.
    std::string origin() const;
    // Same scheme, host and effective port.
    bool sameOrigin(const Url& other) const;

    // Resolves an absolute or relative reference against this URL. The result must again be
    // an absolute http(s) URL; anything else throws UrlError.
    Url resolve(std::string_view reference) const;

    // Appends one path segment, percent-encoding every character outside the unreserved set,
    // so "/" or "?" in the segment can never change the URL's structure. Empty, "." and ".."
    // are refused with UrlError.
    Url appendingPathSegment(std::string_view segment) const;
    Url appendingPathSegments(const std::vector<std::string_view>& segments) const;
    // Appends name=value to the query, both percent-encoded.
    Url appendingQueryItem(std::string_view name, std::string_view value) const;
    // The same URL with its query replaced (nullopt removes it); `encodedQuery` is used as written.
    Url withEncodedQuery(std::optional<std::string_view> encodedQuery) const;
    Url withoutFragment() const;

    const std::string& toString() const { return text_; }
    // scheme://host[:port]/path: without user, password, query or fragment, which may carry
    // credentials (signed URLs keep their signature in the query). Use this in messages and logs.
    std::string redacted() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    Url() = default;
    static Url fromCanonical(std::string text);
    Url withParts(const std::string& path, const std::optional<std::string>& query,
                  const std::optional<std::string>& fragment) const;

    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
};

// Percent-encodes every byte outside ALPHA / DIGIT / "-" / "." / "_" / "~" (upper-case hex).
std::string percentEncode(std::string_view text);
// Decodes %XX escapes; a malformed escape is kept as written.
std::string percentDecode(std::string_view text, bool plusAsSpace = false);
// An encoded query (without "?") split at "&" and "=", percent-decoded with "+" read as a space;
// empty pieces are skipped and a piece without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> decodeQueryItems(std::string_view encodedQuery);

}  // namespace kestrune
