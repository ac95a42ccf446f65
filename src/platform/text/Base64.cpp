/*
 * Converts between bytes and base64 text one group at a time: three bytes pass through a 24-bit
 * integer as four 6-bit values. The decoder gives up at the first malformed group and returns no
 * partial result.
 */
#include "platform/text/Base64.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of `alphabet`; -1 marks a character outside it, "=" included, which the decoder
// handles before calling this.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) group = (group << 8) | (k < count ? bytes[i + k] : 0u);
        // A group of count bytes yields count + 1 characters, then padding. The single byte 0x4D
        // makes the group 0x4D0000, whose first two sextets are 19 and 16: "TQ==".
        for (std::size_t k = 0; k < 4; ++k) text += k <= count ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        std::size_t padding = 0;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[group + k];
            if (c == '=') {
                // Padding only closes the last group, and nothing but padding follows it.
                if (!last || k < 2) return std::nullopt;
                ++padding;
                // Padding still shifts, so the bytes stay at the same bit positions: "TQ==" ends
                // as 0x4D0000 and yields only 0x4D.
                value <<= 6;
                continue;
            }
            const int bits = sextet(c);
            // Data after padding, as in "TQ=A", is refused here.
            if (bits < 0 || padding > 0) return std::nullopt;
            value = (value << 6) | static_cast<std::uint32_t>(bits);
        }
        bytes.push_back(static_cast<std::uint8_t>(value >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

}  // namespace kestrune
