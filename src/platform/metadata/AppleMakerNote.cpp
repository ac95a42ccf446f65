/*
 * Decodes the directory of a maker note into typed values keyed by tag. The parser checks the
 * signature and byte order, then walks the 12-byte entries, and for each one works out where the
 * value lies before handing a range already shown to be inside the note to the decoder. The cursor
 * settles byte order but checks no bounds, so the range tests must stay ahead of decoding. A bad
 * header rejects the whole note, while a bad entry is only skipped.
 */
#include "platform/metadata/AppleMakerNote.hpp"

#include <cstring>

namespace kestrune {

namespace {

// The closing zero is compared too, ten bytes in all. Bytes 10 and 11 are passed over before the
// byte order mark at 12.
constexpr std::uint8_t kSignature[] = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0};
constexpr std::size_t kDirectoryOffset = 14;

// No method here checks bounds: the caller must already know that the whole field lies inside
// `bytes`.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    bool bigEndian = true;

    // Bytes 01 02 give 258 in big-endian order and 513 in little-endian order.
    std::uint16_t u16(std::size_t at) const {
        const auto a = bytes[at], b = bytes[at + 1];
        return bigEndian ? static_cast<std::uint16_t>(a << 8 | b) : static_cast<std::uint16_t>(b << 8 | a);
    }
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // Takes the most significant byte first in either order, from `at` upwards or from `at
            // + 3` downwards, so one shift serves both.
            const auto byte = bytes[at + static_cast<std::size_t>(bigEndian ? i : 3 - i)];
            value = value << 8 | byte;
        }
        return value;
    }
    std::uint64_t u64(std::size_t at) const {
        const std::uint64_t high = u32(bigEndian ? at : at + 4);
        const std::uint64_t low = u32(bigEndian ? at + 4 : at);
        return high << 32 | low;
    }
};

// Bytes per element of a TIFF field type. 0 stands for a type not handled here and makes parse
// skip the entry.
std::size_t typeSize(std::uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 0;
    }
}

// Relies on parse having shown that `count` elements from `at` lie inside the note.
MakerNoteValue decodeValue(const Cursor& in, std::uint16_t type, std::size_t count, std::size_t at) {
    MakerNoteValue value;
    switch (type) {
        case 2: {
            value.kind = MakerNoteValue::Kind::Text;
            const auto* start = reinterpret_cast<const char*>(in.bytes.data() + at);
            // Text ends at its first NUL, or after `count` bytes if it has none, so memchr never
            // searches past the value.
            const void* nul = std::memchr(start, 0, count);
            const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : count;
            value.text.assign(start, length);
            break;
        }
        case 1: case 3: case 4: case 6: case 8: case 9: case 13: case 16: case 17: case 18: {
            value.kind = MakerNoteValue::Kind::Integers;
            value.integers.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t p = at + i * typeSize(type);
                std::int64_t n = 0;
                switch (type) {
                    case 1: n = in.bytes[p]; break;
                    // The cast restores the sign: byte 0xFF is 255 as type 1 but -1 here.
                    case 6: n = static_cast<std::int8_t>(in.bytes[p]); break;
                    case 3: n = in.u16(p); break;
                    case 8: n = static_cast<std::int16_t>(in.u16(p)); break;
                    case 4: case 13: n = in.u32(p); break;
                    case 9: n = static_cast<std::int32_t>(in.u32(p)); break;
                    default: n = static_cast<std::int64_t>(in.u64(p)); break;
                }
                value.integers.push_back(n);
            }
            break;
        }
        case 5: case 10: case 11: case 12: {
            value.kind = MakerNoteValue::Kind::Reals;
            value.reals.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t p = at + i * typeSize(type);
                double real = 0;
                if (type == 5 || type == 10) {
                    const std::uint32_t num = in.u32(p), den = in.u32(p + 4);
                    const double n = type == 5 ? double(num) : double(static_cast<std::int32_t>(num));
                    const double d = type == 5 ? double(den) : double(static_cast<std::int32_t>(den));
                    // A zero denominator gives 0 rather than an infinity or NaN. As type 10,
                    // 0xFFFFFFFF over 2 gives -0.5.
                    real = d == 0 ? 0 : n / d;
                } else if (type == 11) {
                    const std::uint32_t raw = in.u32(p);
                    float f;
                    std::memcpy(&f, &raw, sizeof f);
                    real = f;
                } else {
                    const std::uint64_t raw = in.u64(p);
                    std::memcpy(&real, &raw, sizeof real);
                }
                value.reals.push_back(real);
            }
            break;
        }
        // From parse only type 7 arrives here; its elements are single bytes, so `count` is also
        // the length.
        default:
            value.kind = MakerNoteValue::Kind::Data;
            value.data.assign(in.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              in.bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            break;
    }
    return value;
}

}  // namespace

std::optional<std::string> AppleMakerNote::text(std::uint16_t tag) const {
    const auto found = entries.find(tag);
    // The kind is tested because `text` is also an empty string in values of other kinds.
    if (found == entries.end() || found->second.kind != MakerNoteValue::Kind::Text) return std::nullopt;
    return found->second.text;
}

std::optional<AppleMakerNote> AppleMakerNote::parse(std::span<const std::uint8_t> bytes) {
    // These 16 bytes cover the signature, the order mark and the entry count, so the fixed reads
    // below stay in range.
    if (bytes.size() < kDirectoryOffset + 2) return std::nullopt;
    if (std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) return std::nullopt;
    Cursor in{bytes, true};
    if (bytes[12] == 'M' && bytes[13] == 'M') {
        in.bigEndian = true;
    } else if (bytes[12] == 'I' && bytes[13] == 'I') {
        in.bigEndian = false;
    } else {
        return std::nullopt;
    }
    const std::size_t count = in.u16(kDirectoryOffset);
    const std::size_t first = kDirectoryOffset + 2;
    AppleMakerNote note;
    // The values of an honest note lie side by side within it, so together they never exceed
    // its size. Entries that all point at one large region would otherwise each copy it.
    std::uint64_t budget = bytes.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = first + i * 12;
        // A directory that claims more entries than the note holds ends where the bytes end.
        if (entry + 12 > bytes.size()) break;
        const std::uint16_t tag = in.u16(entry);
        const std::uint16_t type = in.u16(entry + 2);
        const std::uint64_t items = in.u32(entry + 4);
        const std::size_t unit = typeSize(type);
        if (unit == 0) continue;
        const std::uint64_t length = items * unit;  // at most 2^32 × 8: no overflow
        std::uint64_t at = entry + 8;
        // A value of up to four bytes sits in the entry itself; a longer one leaves its offset
        // there. Two 16-bit numbers stay inline, three need 6 bytes and are looked up.
        if (length > 4) at = in.u32(entry + 8);
        // `at` is compared first so that the subtraction cannot wrap.
        if (at > bytes.size() || length > bytes.size() - at) continue;
        // In a 100-byte note, two entries pointing at the same 60 bytes keep only the first, since
        // 40 remain. A skipped entry costs no budget and does not claim its tag.
        if (length > budget || note.entries.count(tag) != 0) continue;
        budget -= length;
        note.entries.emplace(tag, decodeValue(in, type, static_cast<std::size_t>(items), static_cast<std::size_t>(at)));
    }
    return note;
}

}  // namespace kestrune
