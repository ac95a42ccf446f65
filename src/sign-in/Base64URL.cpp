/*
 * Converts between base64url and the standard alphabet, leaving the real coding to the base64
 * helpers.
 */
#include "sign-in/Base64URL.hpp"

#include "platform/text/Base64.hpp"

namespace kestrune {

// The single byte 0xFB becomes "+w==" and leaves as "-w"; decoding restores both before calling
// base64Decode.
std::string base64URLEncode(std::span<const std::uint8_t> bytes) {
    std::string text = base64Encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64URLDecode(std::string_view text) {
    std::string padded(text);
    for (char& c : padded) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (padded.size() % 4 != 0) padded += '=';
    return base64Decode(padded);
}

}  // namespace kestrune
