/*
 * Cuts URL text into scheme, authority, path, query and fragment at their delimiters, after
 * checking that the whole text is plain ASCII with well-formed escapes. All refusals come first,
 * so once the scheme is accepted the splitting only takes substrings. Query decoding goes to the
 * same decoder that Url uses, so both read a query alike.
 */
#include "platform/net/UriReference.hpp"

#include "platform/net/Url.hpp"
#include "platform/text/AsciiText.hpp"

namespace kestrune {

namespace {

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isPlainText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte <= 0x20 || byte >= 0x7F || text[i] == '\\') return false;
        // Both digits must lie within the text: for "%41" i + 2 is 2 and the size 3, which passes,
        // while "%4" is refused.
        if (text[i] == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<UriReference> UriReference::split(std::string_view text) {
    if (!isPlainText(text)) return std::nullopt;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(text[i], i == 0)) return std::nullopt;
    }
    UriReference reference;
    reference.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // The fragment goes first because a "?" after "#" belongs to it: "x:p#a?b" has the fragment
    // "a?b" and no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        reference.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        reference.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        // Without a slash, substr takes all that is left as the authority and the path stays
        // empty.
        reference.authority = std::string(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    reference.path = std::string(rest);
    return reference;
}

std::string UriReference::lowercaseScheme() const {
    return asciiLowercased(scheme);
}

std::vector<std::pair<std::string, std::string>> UriReference::queryItems() const {
    if (!query) return {};
    return decodeQueryItems(*query);
}

}  // namespace kestrune
