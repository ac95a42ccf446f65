/*
 * Extracts a colour profile's readable name. `iccProfileDescription` walks the tag table behind
 * the fixed header to the first `desc` entry, cuts that tag out as a span and picks a parser by
 * the type signature in the tag's first four bytes. The parsers count offsets from the start of
 * the tag, not of the profile.
 */
#include "platform/metadata/IccProfileDescription.hpp"

#include "platform/metadata/Utf16Text.hpp"

#include <cstring>

namespace kestrune {

namespace {

constexpr std::size_t kHeaderSize = 128;
// Real profiles carry a few dozen tags; a larger table is damage.
constexpr std::uint32_t kMaxTags = 1024;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Compares by subtraction, since `offset + length` could wrap for values near the 64-bit limit.
bool fits(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

std::optional<std::string> textDescription(std::span<const std::uint8_t> tag) {
    if (tag.size() < 12) return std::nullopt;
    const std::uint32_t count = be32(&tag[8]);
    // The text follows the type signature, 4 further bytes and the count, hence offset 12.
    // `strnlen` then ends it at the first NUL, or at `count` if there is none.
    if (count == 0 || !fits(tag, 12, count)) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(&tag[12]);
    return std::string(text, strnlen(text, count));
}

std::optional<std::string> multiLocalized(std::span<const std::uint8_t> tag) {
    if (tag.size() < 16) return std::nullopt;
    const std::uint32_t records = be32(&tag[8]);
    const std::uint32_t recordSize = be32(&tag[12]);
    if (records == 0 || recordSize < 12) return std::nullopt;
    std::optional<std::string> first;
    for (std::uint64_t i = 0; i < records; ++i) {
        // 64-bit arithmetic keeps this from wrapping. With 12-byte records the first lies at 16
        // and the second at 28; larger records are stepped over by their stated size.
        const std::uint64_t at = 16 + i * recordSize;
        // Later records lie further on still, so the loop ends here however large the stated count
        // is.
        if (!fits(tag, at, 12)) break;
        const std::uint32_t length = be32(&tag[at + 4]);
        const std::uint32_t offset = be32(&tag[at + 8]);
        if (!fits(tag, offset, length)) continue;
        std::string text = utf16BigEndianText(tag.subspan(offset, length));
        // Writers pad with NULs.
        if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        // A record opens with its language and country codes, two letters each, so one comparison
        // covers both.
        if (std::memcmp(&tag[at], "enUS", 4) == 0) return text;
        if (!first) first = std::move(text);
    }
    return first;
}

}  // namespace

std::optional<std::string> iccProfileDescription(std::span<const std::uint8_t> profile) {
    if (profile.size() < kHeaderSize + 4) return std::nullopt;
    const std::uint32_t tags = be32(&profile[kHeaderSize]);
    if (tags > kMaxTags) return std::nullopt;
    for (std::uint32_t i = 0; i < tags; ++i) {
        const std::uint64_t entry = kHeaderSize + 4 + std::uint64_t(i) * 12;
        if (!fits(profile, entry, 12)) return std::nullopt;
        if (std::memcmp(&profile[entry], "desc", 4) != 0) continue;
        const std::uint32_t offset = be32(&profile[entry + 4]);
        const std::uint32_t size = be32(&profile[entry + 8]);
        // The table entry's `desc` is only the tag's name; the type signature read next sits in
        // the tag itself and needs these 8 bytes to exist.
        if (!fits(profile, offset, size) || size < 8) return std::nullopt;
        const auto tag = profile.subspan(offset, size);
        if (std::memcmp(tag.data(), "desc", 4) == 0) return textDescription(tag);
        if (std::memcmp(tag.data(), "mluc", 4) == 0) return multiLocalized(tag);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kestrune
