/*
 * Finds the primary item's property of a given type in a file made of ISO boxes. Top-level boxes
 * are walked by header until `meta`, whose payload is copied into memory; from there on, offsets
 * are indices into that copy and not into the file. One pass over its children picks the primary
 * item's id and the `iprp` box, and a second pass inside `iprp` picks the property list and the
 * `ipma` table. The table then leads from the id to a property by its position in the list.
 */
#include "platform/metadata/HeifPrimaryProperty.hpp"

#include "platform/metadata/IsoBoxes.hpp"

#include <array>
#include <cstring>

namespace kestrune {

namespace {

// A HEIF `meta` box larger than this is not read.
constexpr std::uint64_t kMaxMetaBox = 16ull << 20;

// The bytes are widened before the shift: left as int, a first byte of 0x80 or more shifted by 24
// would reach the sign bit.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Top-level boxes are found by their headers only; just `meta` is read whole.
std::optional<std::vector<std::uint8_t>> topLevelMeta(const ByteSource& source) {
    std::uint64_t at = 0;
    std::array<std::uint8_t, 16> header{};
    while (source.contains(at, 8)) {
        source.readInto(at, std::span(header).first(8));
        std::uint64_t size = be32(header.data());
        std::uint64_t headerLength = 8;
        const std::uint64_t remaining = source.size() - at;
        // A size of 1 says that the real size follows the type as 64 bits, so the header takes 16
        // bytes; a size of 0 means the box runs to the end of the source.
        if (size == 1) {
            if (!source.contains(at + 8, 8)) return std::nullopt;
            source.readInto(at + 8, std::span(header).subspan(8, 8));
            size = std::uint64_t(be32(header.data() + 8)) << 32 | be32(header.data() + 12);
            headerLength = 16;
        } else if (size == 0) {
            size = remaining;
        }
        // A size below the header's own length would make the subtraction below wrap, or let the
        // walk creep forward by less than a header.
        if (size < headerLength) return std::nullopt;
        if (std::memcmp(header.data() + 4, "meta", 4) == 0) {
            if (size > remaining || size - headerLength > kMaxMetaBox) return std::nullopt;
            return source.read(at + headerLength, size - headerLength);
        }
        // Checked before advancing, so `at` cannot pass the end of the source or overflow.
        if (size > remaining) return std::nullopt;
        at += size;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> heifPrimaryItemProperty(const ByteSource& source, const char* type) {
    const auto meta = topLevelMeta(source);
    // The first 4 bytes of `meta` are its version and flags; its child boxes start after them.
    if (!meta || meta->size() < 4) return std::nullopt;
    const auto& bytes = *meta;
    std::optional<std::uint32_t> primary;
    std::optional<IsoBox> iprp;
    for (const auto& child : isoChildBoxes(bytes, 4, bytes.size())) {
        // 6 bytes hold version and flags plus a 16-bit id; later versions carry a 32-bit id and so
        // need 8.
        if (child.is("pitm") && child.end - child.payload >= 6) {
            const std::uint8_t version = bytes[child.payload];
            if (version == 0) {
                primary = be16(bytes.data() + child.payload + 4);
            } else if (child.end - child.payload >= 8) {
                primary = be32(bytes.data() + child.payload + 4);
            }
        } else if (child.is("iprp")) {
            iprp = child;
        }
    }
    if (!primary || !iprp) return std::nullopt;

    std::vector<IsoBox> properties;
    std::optional<IsoBox> ipma;
    for (const auto& child : isoChildBoxes(bytes, iprp->payload, iprp->end)) {
        // The order of the boxes in `ipco` is what `ipma` counts by, so the list is kept whole and
        // unfiltered.
        if (child.is("ipco") && properties.empty()) {
            properties = isoChildBoxes(bytes, child.payload, child.end);
        } else if (child.is("ipma") && !ipma) {
            ipma = child;
        }
    }
    if (!ipma || ipma->end - ipma->payload < 8) return std::nullopt;

    // ipma: version and flags, entry count, then per item its id and its 1-based property
    // indices (7 bits, or 15 when flag 1 is set), each with an "essential" bit on top.
    std::size_t at = ipma->payload;
    const std::uint8_t version = bytes[at];
    const bool wideIndices = (bytes[at + 3] & 1) != 0;
    const std::uint32_t entries = be32(bytes.data() + at + 4);
    at += 8;
    const std::size_t idWidth = version < 1 ? 2 : 4;
    const std::size_t indexWidth = wideIndices ? 2 : 1;
    for (std::uint32_t entry = 0; entry < entries; ++entry) {
        // `at` stays at or below `ipma->end` thanks to this check and the next one, so the
        // subtraction cannot wrap. The extra byte is the association count.
        if (ipma->end - at < idWidth + 1) return std::nullopt;
        const std::uint32_t item = idWidth == 2 ? be16(bytes.data() + at) : be32(bytes.data() + at);
        at += idWidth;
        const std::uint8_t count = bytes[at++];
        if (ipma->end - at < std::size_t(count) * indexWidth) return std::nullopt;
        if (item != *primary) {
            at += std::size_t(count) * indexWidth;
            continue;
        }
        // With wide indices the bytes 80 03 give 0x8003, masked to 3, which is `properties[2]`.
        for (std::uint8_t k = 0; k < count; ++k, at += indexWidth) {
            const std::uint32_t index =
                wideIndices ? (be16(bytes.data() + at) & 0x7FFFu) : std::uint32_t(bytes[at] & 0x7Fu);
            // Index 0 stands for no property; an index past the list is skipped without giving up
            // on the item's others.
            if (index == 0 || index > properties.size()) continue;
            const IsoBox& property = properties[index - 1];
            if (property.is(type)) {
                return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(property.payload),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(property.end));
            }
        }
        // The item's first entry decides; later entries are not searched for the same id.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kestrune
