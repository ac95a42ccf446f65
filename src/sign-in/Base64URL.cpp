#include "sign-in/Base64URL.hpp"

namespace kestrune {

namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64URLEncode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += standardAlphabet[(group >> shift) & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
        // One byte needs two characters, two bytes three; the padding is left out.
        for (std::size_t k = 0; k < rest + 1; ++k) text += standardAlphabet[(group >> (18 - 6 * k)) & 0x3F];
    }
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

    std::vector<std::uint8_t> bytes;
    bytes.reserve(padded.size() / 4 * 3);
    for (std::size_t group = 0; group < padded.size(); group += 4) {
        const bool last = group + 4 == padded.size();
        std::size_t padding = 0;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = padded[group + k];
            if (c == '=') {
                // Padding only closes the last group, and nothing but padding follows it.
                if (!last || k < 2) return std::nullopt;
                ++padding;
                value <<= 6;
                continue;
            }
            const int bits = sextet(c);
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
