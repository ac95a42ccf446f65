// The movie half of the metadata reader: QuickTime atoms walked with as few bytes as possible.
#include "media-cache/ZorvaneMediaMetadataReader.hpp"

#include "media-cache/ZorvaneMediaMetadataText.hpp"
#include "share-wire/TextDecoding.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace kestrune {

namespace {

using Bytes = std::span<const std::uint8_t>;

// walkAtoms starts at depth 0 and stops above this, so nested atoms are read on levels 0 to 8.
// This bounds the recursion for deeply nested input.
constexpr int kMaximumDepth = 8;
constexpr int kMaximumTopLevelAtoms = 64;
// Caps the entry count a "keys" atom claims for itself.
constexpr std::uint32_t kMaximumKeys = 1024;

// Atom types are their four raw bytes; "©mak" is A9 6D 61 6B, not its UTF-8 spelling.
using AtomType = std::array<std::uint8_t, 4>;
// The array length of 5 is four characters and the closing NUL, so a literal of another length
// does not compile.
constexpr AtomType type(const char (&name)[5]) {
    return {static_cast<std::uint8_t>(name[0]), static_cast<std::uint8_t>(name[1]), static_cast<std::uint8_t>(name[2]),
            static_cast<std::uint8_t>(name[3])};
}
constexpr AtomType kMoov = type("moov"), kMeta = type("meta"), kMvhd = type("mvhd"), kUdta = type("udta"),
                   kTrak = type("trak"), kMdia = type("mdia"), kHdlr = type("hdlr"), kKeys = type("keys"),
                   kIlst = type("ilst"), kData = type("data");
constexpr AtomType kCopyrightMake = {0xA9, 'm', 'a', 'k'};
constexpr AtomType kCopyrightModel = {0xA9, 'm', 'o', 'd'};

// size counts the header as well; the payload is size minus headerLength.
struct AtomHeader {
    AtomType type{};
    std::uint64_t size = 0;
    std::uint64_t headerLength = 8;
};

// The unsigned big-endian value of `count` (≤ 8) bytes at `at`; 0 when they are not all there.
std::uint64_t bigEndianValue(Bytes buffer, std::int64_t at, std::size_t count) {
    // The position is checked before it is subtracted, so the unsigned difference cannot wrap.
    if (at < 0 || count > 8 || static_cast<std::uint64_t>(at) > buffer.size() || count > buffer.size() - std::size_t(at)) {
        return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | buffer[std::size_t(at) + i];
    return value;
}

// The header at `at`, with `remaining` bytes left in the enclosing region (a size of 0 runs to
// its end); nullopt when it does not fit.
std::optional<AtomHeader> atomHeader(Bytes buffer, std::int64_t at, std::uint64_t remaining) {
    if (at < 0 || static_cast<std::uint64_t>(at) > buffer.size()) return std::nullopt;
    const std::size_t available = buffer.size() - std::size_t(at);
    // The two limits differ: quickTimeMetadata passes at most 16 bytes of buffer but the whole
    // rest of the region as remaining, so an atom may be larger than the buffer.
    if (available < 8 || remaining < 8) return std::nullopt;
    AtomHeader header;
    header.size = bigEndianValue(buffer, at, 4);
    std::memcpy(header.type.data(), buffer.data() + at + 4, 4);
    // A size of 1 means the real size is a 64-bit number after the type, which makes the header 16
    // bytes long.
    if (header.size == 1) {
        header.headerLength = 16;
        if (available < 16) return std::nullopt;
        header.size = bigEndianValue(buffer, at + 8, 8);
    } else if (header.size == 0) {
        header.size = remaining;
    }
    // Callers rely on this: a size of at least the header keeps their loops moving and their
    // subtractions from wrapping, and one within remaining keeps the next position inside the
    // region.
    if (header.size < header.headerLength || header.size > remaining) return std::nullopt;
    return header;
}

std::optional<std::string> strictUtf8(Bytes bytes) {
    std::string text(bytes.begin(), bytes.end());
    // Lossy decoding changes nothing exactly when the bytes are valid UTF-8.
    if (decodeUtf8Lossy(bytes) != text) return std::nullopt;
    return text;
}

// The ISO Latin-1 reading of a type, so that A9 becomes "©".
std::string latin1(const AtomType& type) {
    std::string text;
    for (std::uint8_t byte : type) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            // Two-byte UTF-8: A9 becomes C2 and A9, which is what readMetaAtom compares with.
            text.push_back(static_cast<char>(0xC0 | byte >> 6));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

// A "data" atom at the start of `payload` whose type indicator says UTF-8 text: its value.
std::optional<std::string> dataAtomText(Bytes payload) {
    const auto header = atomHeader(payload, 0, payload.size());
    // Eight bytes precede the value: the type indicator and four more that are not read. With an
    // 8-byte header and a size of 21, the text is the 5 bytes from offset 16.
    if (!header || header->type != kData || header->size < header->headerLength + 8) return std::nullopt;
    if ((bigEndianValue(payload, std::int64_t(header->headerLength), 4) & 0xFFFFFF) != 1) return std::nullopt;
    return strictUtf8(payload.subspan(header->headerLength + 8, header->size - header->headerLength - 8));
}

// "©mak"/"©mod": a "data" atom, or the classic form (length, language, text).
std::optional<std::string> userDataText(Bytes payload) {
    if (auto text = dataAtomText(payload)) return text;
    if (payload.size() < 4) return std::nullopt;
    // Two bytes of length and two of language come before the text. For a 5-byte text the payload
    // needs at least 9 bytes; the language is not looked at.
    const auto length = bigEndianValue(payload, 0, 2);
    if (length == 0 || length > payload.size() - 4) return std::nullopt;
    return strictUtf8(payload.subspan(4, length));
}

// A missing or unusable text leaves the field alone, so it cannot erase an earlier value. A later
// usable one replaces it.
void setText(std::optional<std::string>& field, std::optional<std::string> text) {
    if (!text) return;
    if (auto cleaned = cleanedMetadataText(*text)) field = std::move(cleaned);
}

void readMovieHeader(Bytes payload, ZorvaneMediaMetadata& record) {
    if (payload.empty()) return;
    std::uint64_t scale = 0;
    std::uint64_t duration = 0;
    // Version 0 has 32-bit times and version 1 has 64-bit ones, which moves the scale from offset
    // 12 to 20 and the duration from 16 to 24. A scale of 600 and a duration of 1500 give 2.5
    // seconds.
    if (payload[0] == 0 && payload.size() >= 20) {
        scale = bigEndianValue(payload, 12, 4);
        duration = bigEndianValue(payload, 16, 4);
        // All bits set marks an unknown duration; the 64-bit form of this is caught below.
        if (duration == 0xFFFFFFFFu) return;
    } else if (payload[0] == 1 && payload.size() >= 32) {
        scale = bigEndianValue(payload, 20, 4);
        duration = bigEndianValue(payload, 24, 8);
    } else {
        return;
    }
    if (scale == 0 || duration == UINT64_MAX) return;
    const double seconds = static_cast<double>(duration) / static_cast<double>(scale);
    if (std::isfinite(seconds)) record.durationSeconds = seconds;
}

void readMetaAtom(Bytes payload, ZorvaneMediaMetadata& record) {
    // Some "meta" atoms start with four bytes of version and flags, others directly with a child.
    // A known child type at offset 0 tells the second form.
    std::size_t start = 4;
    if (const auto first = atomHeader(payload, 0, payload.size());
        first && (first->type == kHdlr || first->type == kKeys || first->type == kIlst)) {
        start = 0;
    }
    if (payload.size() < start) return;

    std::vector<std::string> keys;
    // Only remembered in this pass, because the items need the complete key list and "ilst" may
    // come before "keys". If there are several, the last one is used.
    std::optional<Bytes> itemList;
    for (std::size_t at = start; at < payload.size();) {
        const auto header = atomHeader(payload, std::int64_t(at), payload.size() - at);
        if (!header) break;
        const Bytes body = payload.subspan(at + header->headerLength, header->size - header->headerLength);
        if (header->type == kKeys && body.size() >= 8) {
            const auto count = std::min<std::uint64_t>(bigEndianValue(body, 4, 4), kMaximumKeys);
            std::size_t entry = 8;
            for (std::uint64_t read = 0; read < count; ++read) {
                // entry never exceeds the body's size, as it starts at 8 and grows only by checked
                // sizes, so this subtraction cannot wrap.
                if (body.size() - entry < 8) break;
                const auto entrySize = bigEndianValue(body, std::int64_t(entry), 4);
                if (entrySize < 8 || entrySize > body.size() - entry) break;
                // The name follows the entry's size and four further bytes. Lossy decoding keeps a
                // badly encoded name in the list; dropping it would shift the index of every later
                // key.
                keys.push_back(decodeUtf8Lossy(body.subspan(entry + 8, entrySize - 8)));
                entry += entrySize;
            }
        } else if (header->type == kIlst) {
            itemList = body;
        }
        at += header->size;
    }
    if (!itemList) return;

    const Bytes items = *itemList;
    for (std::size_t at = 0; at < items.size();) {
        const auto item = atomHeader(items, std::int64_t(at), items.size() - at);
        if (!item) break;
        const Bytes itemPayload = items.subspan(at + item->headerLength, item->size - item->headerLength);
        // Advanced before the checks below, so that their continue statements move on to the next
        // item.
        at += item->size;
        const auto index = bigEndianValue(Bytes(item->type), 0, 4);
        // The item's type is either a 1-based index into the keys, where 00 00 00 02 selects
        // keys[1], or a four-character name of its own.
        const std::string key = index >= 1 && index <= keys.size() ? keys[index - 1] : latin1(item->type);

        const auto data = atomHeader(itemPayload, 0, itemPayload.size());
        if (!data || data->type != kData || data->size < data->headerLength + 8) continue;
        const std::int64_t indicator = std::int64_t(data->headerLength);
        // Skips the indicator's first byte and compares the other three; 1 stands for UTF-8 text.
        if (bigEndianValue(itemPayload, indicator + 1, 3) != 1) continue;
        auto value = strictUtf8(itemPayload.subspan(data->headerLength + 8, data->size - data->headerLength - 8));
        if (!value) continue;
        if (key == "com.apple.quicktime.make" || key == "\xC2\xA9mak") {
            setText(record.cameraMake, std::move(value));
        } else if (key == "com.apple.quicktime.model" || key == "\xC2\xA9mod") {
            setText(record.cameraModel, std::move(value));
        }
    }
}

void walkAtoms(Bytes buffer, int depth, ZorvaneMediaMetadata& record) {
    if (depth > kMaximumDepth) return;
    for (std::size_t at = 0; at < buffer.size();) {
        const auto header = atomHeader(buffer, std::int64_t(at), buffer.size() - at);
        // A bad header ends only this level: its size cannot be used to find the next atom. Values
        // already read stay in the record.
        if (!header) return;
        const Bytes payload = buffer.subspan(at + header->headerLength, header->size - header->headerLength);
        if (header->type == kMvhd) {
            readMovieHeader(payload, record);
        } else if (header->type == kMeta) {
            readMetaAtom(payload, record);
        } else if (header->type == kMoov || header->type == kUdta || header->type == kTrak || header->type == kMdia) {
            walkAtoms(payload, depth + 1, record);
        } else if (header->type == kCopyrightMake) {
            setText(record.cameraMake, userDataText(payload));
        } else if (header->type == kCopyrightModel) {
            setText(record.cameraModel, userDataText(payload));
        }
        at += header->size;
    }
}

}  // namespace

// Walks the region's top-level atoms, fetching only short headers until a "moov" or "meta" turns
// up, whose payload is then fetched whole. Other atoms, such as large media data, are passed over
// by their size.
ZorvaneMediaMetadata ZorvaneMediaMetadataReader::quickTimeMetadata(std::int64_t regionStart, std::int64_t regionLength) {
    ZorvaneMediaMetadata record;
    std::int64_t cursor = 0;
    int examined = 0;
    while (true) {
        const std::int64_t remaining = regionLength - cursor;
        // 8 bytes is the shortest header, and the budget must still cover the 16 that the next
        // fetch may ask for.
        if (remaining < 8 || kReadBudget - bytesRead_ < 16) break;
        const auto headerBytes = fetch(regionStart + cursor, std::min<std::int64_t>(remaining, 16));
        const auto header = atomHeader(headerBytes, 0, static_cast<std::uint64_t>(remaining));
        if (!header) break;
        if (header->type == kMoov || header->type == kMeta) {
            const std::uint64_t payloadLength = header->size - header->headerLength;
            const auto budgetLeft = static_cast<std::uint64_t>(kReadBudget - bytesRead_);
            // A payload beyond the remaining budget is not read in part; the walk ends with what
            // has been found so far.
            if (payloadLength < 1 || payloadLength > budgetLeft) break;
            const auto payload = fetch(regionStart + cursor + std::int64_t(header->headerLength), std::int64_t(payloadLength));
            if (header->type == kMeta) {
                readMetaAtom(payload, record);
            } else {
                walkAtoms(payload, 0, record);
            }
        }
        // atomHeader limits the size to remaining, so the cursor can reach regionLength but not
        // pass it.
        cursor += static_cast<std::int64_t>(header->size);
        if (cursor == regionLength) break;
        if (++examined >= kMaximumTopLevelAtoms) break;
    }
    return record;
}

}  // namespace kestrune
