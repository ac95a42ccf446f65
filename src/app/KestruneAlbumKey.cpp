#include "app/KestruneAlbumKey.hpp"

#include <cstdint>
#include <vector>

namespace kestrune {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view personalKind = "personalAlbum";
constexpr std::string_view sharedKind = "sharedAlbum";

std::string base64Encoded(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = (group << 8) | (k < count ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            text += k <= count ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return text;
}

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Whole groups of four only, padding only at the very end; the re-encoding check afterwards
// refuses the non-canonical rest (stray bits in the last group).
std::optional<std::string> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        std::size_t padding = 0;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[group + k];
            if (c == '=') {
                if (!last || k < 2) return std::nullopt;
                ++padding;
                value <<= 6;
                continue;
            }
            const int bits = sextet(c);
            if (bits < 0 || padding > 0) return std::nullopt;
            value = (value << 6) | static_cast<std::uint32_t>(bits);
        }
        bytes += static_cast<char>(value >> 16);
        if (padding < 2) bytes += static_cast<char>((value >> 8) & 0xFF);
        if (padding < 1) bytes += static_cast<char>(value & 0xFF);
    }
    return bytes;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t scalar = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            scalar = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            scalar = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            scalar = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and scalars past U+10FFFF are no UTF-8.
        if ((length == 3 && scalar < 0x800) || (length == 4 && (scalar < 0x10000 || scalar > 0x10FFFF)) ||
            (scalar >= 0xD800 && scalar <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::optional<std::string> decodedText(std::string_view piece) {
    auto text = base64Decoded(piece);
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return text;
}

}  // namespace

std::string KestruneAlbumKey::identifier() const {
    return "v1." + base64Encoded(accountID) + "." + std::string(isShared ? sharedKind : personalKind) + "." +
           base64Encoded(albumID);
}

std::optional<KestruneAlbumKey> KestruneAlbumKey::fromIdentifier(std::string_view identifier,
                                                                 std::string_view accountID) {
    if (accountID.empty() || identifier.size() > maxIdentifierBytes) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = identifier.find('.', start);
        pieces.push_back(identifier.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() != 4 || pieces[0] != "v1") return std::nullopt;
    auto account = decodedText(pieces[1]);
    if (!account || *account != accountID) return std::nullopt;
    KestruneAlbumKey key;
    if (pieces[2] == personalKind) {
        key.isShared = false;
    } else if (pieces[2] == sharedKind) {
        key.isShared = true;
    } else {
        return std::nullopt;
    }
    auto album = decodedText(pieces[3]);
    if (!album || album->empty()) return std::nullopt;
    key.accountID = std::move(*account);
    key.albumID = std::move(*album);
    // One spelling per key: anything else that decoded to the same bytes is refused here.
    if (key.identifier() != identifier) return std::nullopt;
    return key;
}

}  // namespace kestrune
