#include "platform/metadata/QuickTimeMetadata.hpp"

#include "platform/metadata/Utf16Text.hpp"

#include <array>
#include <cstring>
#include <map>
#include <span>

namespace kestrune {

namespace {

// Metadata boxes larger than this are refused rather than read into memory.
constexpr std::uint64_t kMaxMetaBox = 16ull << 20;
constexpr std::uint64_t kMaxUserDataBox = 1ull << 20;
// Seconds from 1904-01-01 (the movie epoch) to 1970-01-01.
constexpr double kMovieEpochOffset = 2082844800.0;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

struct Box {
    std::uint64_t payload = 0;
    std::uint64_t end = 0;
    std::array<char, 4> type{};
    bool is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
};

// The box whose header starts at `at`, when its header and its whole length lie within `limit`.
std::optional<Box> boxAt(const ByteSource& source, std::uint64_t at, std::uint64_t limit) {
    if (at >= limit || limit - at < 8) return std::nullopt;
    std::array<std::uint8_t, 16> header{};
    source.readInto(at, std::span(header).first(8));
    Box box;
    std::memcpy(box.type.data(), header.data() + 4, 4);
    std::uint64_t size = be32(header.data());
    box.payload = at + 8;
    if (size == 1) {
        if (limit - at < 16) return std::nullopt;
        source.readInto(at + 8, std::span(header).subspan(8, 8));
        size = be64(header.data() + 8);
        box.payload = at + 16;
    } else if (size == 0) {
        size = limit - at;  // extends to the end of its parent
    }
    if (size < box.payload - at || size > limit - at) return std::nullopt;
    box.end = at + size;
    return box;
}

// Children of a box held in memory: [payload, end) offsets into `bytes`.
struct Child {
    std::size_t payload = 0;
    std::size_t end = 0;
    std::array<std::uint8_t, 4> type{};
    bool is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
};

std::vector<Child> children(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
    std::vector<Child> found;
    std::size_t at = from;
    while (to >= at && to - at >= 8) {
        std::uint64_t size = be32(bytes.data() + at);
        std::size_t header = 8;
        if (size == 1) {
            if (to - at < 16) break;
            size = be64(bytes.data() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at) break;
        Child child;
        child.payload = at + header;
        child.end = at + static_cast<std::size_t>(size);
        std::memcpy(child.type.data(), bytes.data() + at + 4, 4);
        found.push_back(child);
        at = child.end;
    }
    return found;
}

// The text form of a `data` box's value by its well-known type.
std::optional<std::string> dataValueText(std::span<const std::uint8_t> value, std::uint32_t type) {
    const auto signedValue = [&]() -> std::optional<std::int64_t> {
        std::int64_t n = 0;
        switch (value.size()) {
            case 1: return static_cast<std::int8_t>(value[0]);
            case 2: return static_cast<std::int16_t>(be16(value.data()));
            case 4: return static_cast<std::int32_t>(be32(value.data()));
            case 8: return static_cast<std::int64_t>(be64(value.data()));
            default: (void)n; return std::nullopt;
        }
    };
    switch (type) {
        case 1: case 4:  // UTF-8
            return std::string(reinterpret_cast<const char*>(value.data()), value.size());
        case 2: case 5:  // UTF-16 big-endian
            return utf16BigEndianText(value);
        case 21:  // signed big-endian integer
            if (auto n = signedValue()) return std::to_string(*n);
            return std::nullopt;
        case 22: {  // unsigned big-endian integer
            std::uint64_t n = 0;
            if (value.empty() || value.size() > 8) return std::nullopt;
            for (auto b : value) n = n << 8 | b;
            return std::to_string(n);
        }
        default:
            return std::nullopt;
    }
}

// The first `data` box of an `ilst` item, as text.
std::optional<std::string> itemText(std::span<const std::uint8_t> bytes, const Child& item) {
    for (const auto& data : children(bytes, item.payload, item.end)) {
        if (!data.is("data") || data.end - data.payload < 8) continue;
        const std::uint32_t typeField = be32(bytes.data() + data.payload);
        const std::uint32_t type = typeField & 0x00FFFFFFu;
        return dataValueText(bytes.subspan(data.payload + 8, data.end - data.payload - 8), typeField >> 24 == 0 ? type : 0);
    }
    return std::nullopt;
}

// A `meta` box with its `hdlr`, `keys` and `ilst`. QuickTime writes it without the version and
// flags field that ISO files carry; both layouts are accepted.
void parseMeta(std::span<const std::uint8_t> bytes, std::vector<QuickTimeMetadataItem>& out) {
    std::size_t start = 0;
    if (bytes.size() >= 12 && std::memcmp(bytes.data() + 4, "hdlr", 4) != 0 &&
        std::memcmp(bytes.data() + 8, "hdlr", 4) == 0) {
        start = 4;
    } else if (bytes.size() >= 8 && std::memcmp(bytes.data() + 4, "hdlr", 4) != 0 &&
               std::memcmp(bytes.data() + 4, "keys", 4) != 0 && std::memcmp(bytes.data() + 4, "ilst", 4) != 0) {
        start = 4;
    }
    bool mdta = false;
    bool haveHandler = false;
    std::map<std::uint32_t, std::string> keys;
    std::optional<Child> ilst;
    for (const auto& child : children(bytes, start, bytes.size())) {
        if (child.is("hdlr") && child.end - child.payload >= 12) {
            haveHandler = true;
            mdta = std::memcmp(bytes.data() + child.payload + 8, "mdta", 4) == 0;
        } else if (child.is("keys") && child.end - child.payload >= 8) {
            const std::uint32_t count = be32(bytes.data() + child.payload + 4);
            std::size_t at = child.payload + 8;
            for (std::uint32_t index = 1; index <= count; ++index) {
                if (child.end - at < 8) break;
                const std::uint32_t size = be32(bytes.data() + at);
                if (size < 8 || size > child.end - at) break;
                std::string name(reinterpret_cast<const char*>(bytes.data() + at + 8), size - 8);
                if (std::memcmp(bytes.data() + at + 4, "mdta", 4) == 0) keys.emplace(index, std::move(name));
                at += size;
            }
        } else if (child.is("ilst")) {
            ilst = child;
        }
    }
    // A `keys` box names `mdta` items even where a handler is missing; other handlers (iTunes
    // `mdir`) key their items by type, which pairing does not use.
    if ((haveHandler && !mdta) || !ilst) return;
    // Each item carries a copy of its key's name. Honest files name each key once, so names and
    // values together fit the box (twice its size leaves room for UTF-16 values grown as UTF-8);
    // many items naming one long key must not multiply it.
    std::uint64_t budget = 2 * static_cast<std::uint64_t>(bytes.size());
    for (const auto& item : children(bytes, ilst->payload, ilst->end)) {
        const std::uint32_t index = be32(item.type.data());
        const auto key = keys.find(index);
        if (key == keys.end()) continue;
        auto text = itemText(bytes, item);
        const std::uint64_t cost = key->second.size() + (text ? text->size() : 0);
        if (cost > budget) break;
        budget -= cost;
        out.push_back(QuickTimeMetadataItem{"mdta", key->second, std::move(text)});
    }
}

// Older user-data text items ("©day" and friends): a list of (length, language, text) strings.
void parseUserDataText(std::span<const std::uint8_t> bytes, const Child& item,
                       std::vector<QuickTimeMetadataItem>& out) {
    std::string key;
    appendUtf8(key, item.type[0]);
    key.append(reinterpret_cast<const char*>(item.type.data() + 1), 3);
    std::optional<std::string> text;
    if (item.end - item.payload >= 4) {
        const std::size_t length = be16(bytes.data() + item.payload);
        if (length <= item.end - item.payload - 4) {
            text = std::string(reinterpret_cast<const char*>(bytes.data() + item.payload + 4), length);
        }
    }
    out.push_back(QuickTimeMetadataItem{"udta", std::move(key), std::move(text)});
}

std::optional<Date> movieHeaderTime(const ByteSource& source, const Box& mvhd) {
    std::array<std::uint8_t, 12> head{};
    if (mvhd.end - mvhd.payload < head.size()) return std::nullopt;
    source.readInto(mvhd.payload, head);
    const std::uint64_t seconds = head[0] == 1 ? be64(head.data() + 4) : be32(head.data() + 4);
    if (seconds == 0) return std::nullopt;
    return Date{static_cast<double>(seconds) - kMovieEpochOffset};
}

}  // namespace

std::vector<QuickTimeMetadataItem> QuickTimeMetadata::contentIdentifierItems() const {
    std::vector<QuickTimeMetadataItem> found;
    for (const auto& item : items) {
        if (item.keySpace == "mdta" && item.key == kContentIdentifierKey) found.push_back(item);
    }
    return found;
}

std::vector<QuickTimeMetadataItem> QuickTimeMetadata::creationDateItems() const {
    std::vector<QuickTimeMetadataItem> found;
    for (const auto& item : items) {
        if ((item.keySpace == "mdta" && item.key == kCreationDateKey) ||
            (item.keySpace == "udta" && item.key == "\xC2\xA9" "day")) {
            found.push_back(item);
        }
    }
    return found;
}

QuickTimeMetadata QuickTimeMetadata::read(const std::filesystem::path& path) {
    const MetadataFile file(path);
    return read(file);
}

QuickTimeMetadata QuickTimeMetadata::read(const ByteSource& source) {
    std::optional<Box> moov;
    std::uint64_t at = 0;
    while (at < source.size()) {
        const auto box = boxAt(source, at, source.size());
        if (!box) {
            if (moov) break;  // trailing damage after the movie box does not matter
            throw MetadataReadError("The movie's box structure is damaged.");
        }
        if (box->is("moov")) {
            moov = box;
            break;
        }
        at = box->end;
    }
    if (!moov) throw MetadataReadError("The file contains no movie box.");

    QuickTimeMetadata metadata;
    std::vector<QuickTimeMetadataItem> userData;
    for (std::uint64_t child = moov->payload; child < moov->end;) {
        const auto box = boxAt(source, child, moov->end);
        if (!box) break;
        if (box->is("mvhd")) {
            metadata.movieHeaderCreationTime = movieHeaderTime(source, *box);
        } else if (box->is("meta") && box->end - box->payload <= kMaxMetaBox) {
            parseMeta(source.read(box->payload, box->end - box->payload), metadata.items);
        } else if (box->is("udta") && box->end - box->payload <= kMaxMetaBox) {
            const auto bytes = source.read(box->payload, box->end - box->payload);
            for (const auto& item : children(bytes, 0, bytes.size())) {
                if (item.is("meta")) {
                    parseMeta(std::span(bytes).subspan(item.payload, item.end - item.payload), metadata.items);
                } else if (item.type[0] == 0xA9 && item.end - item.payload <= kMaxUserDataBox) {
                    parseUserDataText(bytes, item, userData);
                }
            }
        }
        child = box->end;
    }
    metadata.items.insert(metadata.items.end(), userData.begin(), userData.end());
    return metadata;
}

}  // namespace kestrune
