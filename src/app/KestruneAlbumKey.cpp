/*
 * Writes an album key as one dotted text and reads such text back, refusing whatever it would not
 * have written itself. Reading splits at the dots, checks version, account, kind and album in
 * turn, then encodes the result again and compares. Both directions share the kind names, and
 * standard Base64 has no dot in its alphabet, so the split is unambiguous.
 */
#include "app/KestruneAlbumKey.hpp"

#include "platform/text/Base64.hpp"

#include <cstdint>
#include <vector>

namespace kestrune {

namespace {

constexpr std::string_view personalKind = "personalAlbum";
constexpr std::string_view sharedKind = "sharedAlbum";

// The lead byte gives the length and the first bits, and each continuation byte adds six more: E2
// 82 AC goes from 0x2 to 0x82 to 0x20AC.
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
            // Stray continuation bytes, C0 and C1 (which could only begin overlong forms) and F5
            // upwards end here.
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes would be
        // read.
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
    const auto bytes = base64Decode(piece);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::string KestruneAlbumKey::identifier() const {
    return "v1." + base64Encode(accountID) + "." + std::string(isShared ? sharedKind : personalKind) + "." +
           base64Encode(albumID);
}

std::optional<KestruneAlbumKey> KestruneAlbumKey::fromIdentifier(std::string_view identifier,
                                                                 std::string_view accountID) {
    if (accountID.empty() || identifier.size() > maxIdentifierBytes) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Empty pieces are kept, so n dots give n + 1 pieces: "v1.." yields three and fails the count
    // below.
    while (true) {
        const std::size_t dot = identifier.find('.', start);
        pieces.push_back(identifier.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() != 4 || pieces[0] != "v1") return std::nullopt;
    auto account = decodedText(pieces[1]);
    // Compared after decoding, so the caller passes the plain account, not its Base64 form.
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
