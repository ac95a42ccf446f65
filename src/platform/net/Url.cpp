/*
 * Parses, resolves and rebuilds http(s) URLs through libcurl's URL handles, and encodes and
 * decodes percent escapes. Text is first loaded into a handle, then composed back into one
 * canonical spelling, and that spelling is parsed once more to fill the fields, so the stored text
 * and the parts agree. The methods that change a URL build new text from the parts and send it
 * through the same path, so each result is checked again and the original object stays as it was.
 * Failures surface as UrlError.
 */
#include "platform/net/Url.hpp"

#include "platform/text/AsciiText.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace kestrune {

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// The text before any query, fragment or user information, for error messages.
std::string shownInError(std::string_view text) {
    const auto cut = text.find_first_of("?#");
    std::string shown(text.substr(0, std::min(cut, std::size_t{200})));
    if (const auto scheme = shown.find("://"); scheme != std::string::npos) {
        const auto authorityEnd = shown.find('/', scheme + 3);
        const auto at = shown.rfind('@', authorityEnd);
        if (at != std::string::npos && at > scheme) shown.erase(scheme + 3, at + 1 - (scheme + 3));
    }
    return shown;
}

std::optional<std::string> getPart(CURLU* handle, CURLUPart part) {
    char* raw = nullptr;
    // With flags 0 libcurl returns the part still percent-encoded and reports a missing port as an
    // error instead of filling in the scheme's default, so an absent port stays absent.
    const CURLUcode code = curl_url_get(handle, part, &raw, 0);
    // libcurl allocated this text, so it must be released with curl_free; owning it before the
    // check covers every return and a throwing string copy.
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    if (code != CURLUE_OK || raw == nullptr) return std::nullopt;
    return std::string(raw);
}

CurlUrlHandle newHandle() {
    CurlUrlHandle handle(curl_url());
    if (!handle) throw std::bad_alloc();
    return handle;
}

// Parses `text` into a fresh handle, resolving it against `base` when one is given.
CurlUrlHandle parseInto(std::string_view text, const std::string* base) {
    // libcurl reads C strings, so text after a NUL byte would be silently dropped and a different
    // URL accepted.
    if (text.find('\0') != std::string_view::npos) {
        throw UrlError("URL contains a NUL byte");
    }
    CurlUrlHandle handle = newHandle();
    if (base != nullptr) {
        if (curl_url_set(handle.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) {
            throw UrlError("base URL cannot be parsed: " + shownInError(*base));
        }
    }
    const std::string owned(text);
    const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), 0);
    if (code != CURLUE_OK) {
        throw UrlError(std::string("not a valid URL (") + curl_url_strerror(code) + "): " + shownInError(text));
    }
    return handle;
}

// Lower-cases the host before composing the text, because Url's equality compares the composed
// text and would otherwise tell "Example.com" from "example.com".
std::string canonicalText(CURLU* handle, std::string_view original) {
    // Hosts compare without regard to case; keep one spelling.
    if (auto host = getPart(handle, CURLUPART_HOST)) {
        const std::string lower = asciiLowercased(*host);
        if (lower != *host && curl_url_set(handle, CURLUPART_HOST, lower.c_str(), 0) != CURLUE_OK) {
            throw UrlError("URL host cannot be normalised: " + shownInError(original));
        }
    }
    auto text = getPart(handle, CURLUPART_URL);
    if (!text) throw UrlError("URL cannot be composed: " + shownInError(original));
    return *text;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char raw : text) {
        // The byte must be unsigned: a negative char would make the digit index below negative. A
        // space (0x20) splits into 2 and 0 and becomes "%20".
        const auto c = static_cast<unsigned char>(raw);
        if (isUnreserved(c)) {
            out.push_back(raw);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::string percentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // Appended directly and not scanned again, so "%2B" yields a real "+" even when
                // plusAsSpace is set, and "%2541" yields "%41".
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plusAsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

Url Url::parse(std::string_view text) {
    CurlUrlHandle handle = parseInto(text, nullptr);
    return fromCanonical(canonicalText(handle.get(), text));
}

std::optional<Url> Url::tryParse(std::string_view text) {
    try {
        // Only UrlError turns into nullopt; running out of memory still throws.
        return parse(text);
    } catch (const UrlError&) {
        return std::nullopt;
    }
}

Url Url::fromCanonical(std::string text) {
    CurlUrlHandle handle = parseInto(text, nullptr);
    Url url;
    // This check holds for every Url, since all of them are built here; effectivePort and origin
    // rely on it when they treat any scheme but https as http.
    url.scheme_ = asciiLowercased(getPart(handle.get(), CURLUPART_SCHEME).value_or(""));
    if (url.scheme_ != "http" && url.scheme_ != "https") {
        throw UrlError("only http and https URLs are supported: " + shownInError(text));
    }
    url.host_ = getPart(handle.get(), CURLUPART_HOST).value_or("");
    if (url.host_.empty()) throw UrlError("URL has no host: " + shownInError(text));
    if (auto port = getPart(handle.get(), CURLUPART_PORT)) {
        try {
            url.port_ = std::stoi(*port);
        } catch (const std::exception&) {
            throw UrlError("URL port is invalid: " + shownInError(text));
        }
    }
    url.path_ = getPart(handle.get(), CURLUPART_PATH).value_or("/");
    if (url.path_.empty()) url.path_ = "/";
    url.query_ = getPart(handle.get(), CURLUPART_QUERY);
    url.fragment_ = getPart(handle.get(), CURLUPART_FRAGMENT);
    url.user_ = getPart(handle.get(), CURLUPART_USER);
    url.password_ = getPart(handle.get(), CURLUPART_PASSWORD);
    // Moved last because the error messages above still read the text.
    url.text_ = std::move(text);
    return url;
}

int Url::effectivePort() const {
    if (port_) return *port_;
    return scheme_ == "https" ? 443 : 80;
}

// Splits before decoding, so an escaped "&" or "=" stays inside its name or value. Only the first
// "=" of a piece separates: "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y).
std::vector<std::pair<std::string, std::string>> decodeQueryItems(std::string_view encodedQuery) {
    std::vector<std::pair<std::string, std::string>> items;
    std::string_view rest = encodedQuery;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            items.emplace_back(percentDecode(piece, true), std::string());
        } else {
            items.emplace_back(percentDecode(piece.substr(0, eq), true), percentDecode(piece.substr(eq + 1), true));
        }
    }
    return items;
}

std::vector<std::pair<std::string, std::string>> Url::queryItems() const {
    if (!query_) return {};
    return decodeQueryItems(*query_);
}

// The first item wins when a name is repeated. The whole query is decoded anew on each call, so
// use queryItems to look up several names.
std::optional<std::string> Url::queryValue(std::string_view name) const {
    for (auto& [key, value] : queryItems()) {
        if (key == name) return value;
    }
    return std::nullopt;
}

std::string Url::origin() const {
    std::string text = scheme_ + "://" + host_;
    const int defaultPort = scheme_ == "https" ? 443 : 80;
    if (port_ && *port_ != defaultPort) text += ":" + std::to_string(*port_);
    return text;
}

bool Url::sameOrigin(const Url& other) const {
    return scheme_ == other.scheme_ && host_ == other.host_ && effectivePort() == other.effectivePort();
}

Url Url::resolve(std::string_view reference) const {
    CurlUrlHandle handle = parseInto(reference, &text_);
    return fromCanonical(canonicalText(handle.get(), reference));
}

// Joins the parts as given, without encoding them, so callers must pass text that is already
// percent-encoded. Parsing the result again validates it and refreshes all fields.
Url Url::withParts(const std::string& path, const std::optional<std::string>& query,
                   const std::optional<std::string>& fragment) const {
    std::string text = scheme_ + "://";
    if (user_) {
        text += *user_;
        if (password_) text += ":" + *password_;
        text += "@";
    }
    text += host_;
    if (port_) text += ":" + std::to_string(*port_);
    text += path;
    if (query) text += "?" + *query;
    if (fragment) text += "#" + *fragment;
    return parse(text);
}

Url Url::appendingPathSegment(std::string_view segment) const {
    // Dots are unreserved and percentEncode leaves them alone, so "." and ".." would act as path
    // navigation instead of a name.
    if (segment.empty() || segment == "." || segment == "..") {
        throw UrlError("a path segment must not be empty, \".\" or \"..\"");
    }
    std::string path = path_;
    // Adds a slash only where one is missing: both "/a" and "/a/" extended by "b c" give
    // "/a/b%20c".
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += percentEncode(segment);
    return withParts(path, query_, fragment_);
}

Url Url::appendingPathSegments(const std::vector<std::string_view>& segments) const {
    Url url = *this;
    for (const auto segment : segments) url = url.appendingPathSegment(segment);
    return url;
}

Url Url::appendingQueryItem(std::string_view name, std::string_view value) const {
    std::string query = query_.value_or("");
    if (!query.empty()) query.push_back('&');
    query += percentEncode(name);
    query.push_back('=');
    query += percentEncode(value);
    return withParts(path_, query, fragment_);
}

Url Url::withEncodedQuery(std::optional<std::string_view> encodedQuery) const {
    // A "#" would end the query early and turn the remainder into a fragment.
    if (encodedQuery && encodedQuery->find_first_of("#") != std::string_view::npos) {
        throw UrlError("a query must not contain \"#\"");
    }
    return withParts(path_, encodedQuery ? std::optional<std::string>(*encodedQuery) : std::nullopt, fragment_);
}

Url Url::withoutFragment() const { return withParts(path_, query_, std::nullopt); }

std::string Url::redacted() const {
    std::string text = scheme_ + "://" + host_;
    // Unlike origin, this keeps an explicitly written default port.
    if (port_) text += ":" + std::to_string(*port_);
    return text + path_;
}

}  // namespace kestrune
