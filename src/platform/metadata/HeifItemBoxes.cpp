/*
 * Indexes the item tables in a HEIF file's meta box and answers from them what an item's bytes
 * are, what size it declares and which picture sizes decoding it involves. The constructor fills
 * the maps in one walk over the child boxes, and the const queries only look things up afterwards.
 * Damage noticed during that walk clears `readable_`, which makes decodedSizes give nothing, while
 * itemData and declaredSize still answer from whatever was stored. Derived pictures are followed
 * recursively through types, parts and declared sizes, with grid and overlay records fetched
 * through itemData.
 */
#include "platform/metadata/HeifItemBoxes.hpp"

#include "platform/metadata/IsoBoxes.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// Packs the characters in the order a four-byte big-endian read yields them, so types compare as
// numbers: "grid" is 0x67726964. The step through uint8_t keeps a negative char from spreading its
// sign bits.
constexpr std::uint32_t fourcc(const char (&type)[5]) {
    return (std::uint32_t(std::uint8_t(type[0])) << 24) | (std::uint32_t(std::uint8_t(type[1])) << 16) |
           (std::uint32_t(std::uint8_t(type[2])) << 8) | std::uint32_t(std::uint8_t(type[3]));
}

// Reads big-endian fields of one record; once a field runs past the record's end every later read
// gives 0 and `ok` stays false.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at;
    std::size_t end;
    bool ok = true;

    std::uint64_t read(unsigned size) {
        // A size of 0 succeeds, consumes nothing and gives 0, which readLocations needs for fields
        // the file declares absent. More than 8 bytes would not fit the result. `at > end` is
        // tested first so that the subtraction cannot wrap.
        if (!ok || size > 8 || at > end || end - at < size) {
            ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) value = (value << 8) | bytes[at++];
        return value;
    }
    // A full box's version; its flags are left in `flags`.
    std::uint64_t version(std::uint64_t& flags) {
        const auto value = read(1);
        flags = read(3);
        return value;
    }
};

}  // namespace

// Keeps a view of `bytes` and the `file` pointer, not copies, so both must outlive this object.
HeifItemBoxes::HeifItemBoxes(std::span<const std::uint8_t> bytes, const ByteSource* file) : bytes_(bytes), file_(file) {
    const auto top = isoChildBoxes(bytes, 0, bytes.size());
    const auto meta = std::find_if(top.begin(), top.end(), [](const IsoBox& box) { return box.is("meta"); });
    // meta, like the records below, carries a version and flags before its children.
    if (meta == top.end() || meta->end - meta->payload < 4) return;
    // The first iinf, iprp and iloc count and later ones are ignored. References from several iref
    // boxes add up, and the last idat wins.
    bool itemInfo = false, properties = false, locations = false;
    // Set before the walk because the readers only ever clear it; set afterwards, it would hide
    // the damage they found.
    readable_ = true;
    for (const IsoBox& child : isoChildBoxes(bytes, meta->payload + 4, meta->end)) {
        if (child.is("iinf") && !itemInfo) {
            itemInfo = true;
            readItemInfo(child.payload, child.end);
        } else if (child.is("iprp") && !properties) {
            properties = true;
            readProperties(child.payload, child.end);
        } else if (child.is("iloc") && !locations) {
            locations = true;
            readLocations(child.payload, child.end);
        } else if (child.is("iref")) {
            // A file of one coded picture needs no references.
            readReferences(child.payload, child.end);
        } else if (child.is("idat")) {
            idatStart_ = child.payload;
            idatEnd_ = child.end;
        }
    }
    readable_ = readable_ && itemInfo && properties && locations;
}

void HeifItemBoxes::readItemInfo(std::size_t start, std::size_t end) {
    Cursor info{bytes_, start, end};
    std::uint64_t flags = 0;
    // The entry count is only stepped over, as the infe boxes actually present are walked instead.
    // The argument is evaluated first, so version and flags are consumed before the count.
    info.read(info.version(flags) == 0 ? 2 : 4);
    if (!info.ok) readable_ = false;
    for (const IsoBox& entry : isoChildBoxes(bytes_, info.at, end)) {
        if (!entry.is("infe")) continue;
        Cursor record{bytes_, entry.payload, entry.end};
        const auto version = record.version(flags);
        // Entries before version 2 name no item type: no picture.
        if (version < 2) continue;
        const auto id = std::uint32_t(record.read(version == 2 ? 2 : 4));
        // Steps over the protection index between the item's ID and its type.
        record.read(2);
        const auto type = std::uint32_t(record.read(4));
        if (record.ok) types_[id] = type;
        else readable_ = false;
    }
}

void HeifItemBoxes::readReferences(std::size_t start, std::size_t end) {
    Cursor header{bytes_, start, end};
    std::uint64_t flags = 0;
    // The version of iref sets the ID width for all reference boxes inside it.
    const unsigned idSize = header.version(flags) == 0 ? 2 : 4;
    if (!header.ok) readable_ = false;
    for (const IsoBox& box : isoChildBoxes(bytes_, header.at, end)) {
        // A dimg reference leads from a derived picture to the pictures it is made from.
        if (!box.is("dimg")) continue;
        Cursor reference{bytes_, box.payload, box.end};
        const auto item = std::uint32_t(reference.read(idSize));
        const auto count = reference.read(2);
        auto& parts = parts_[item];
        // Stops at the first failed read, so a large count in a short box costs little. That read
        // still appends a 0, but `readable_` is then cleared and decodedSizes never looks at the
        // list.
        for (std::uint64_t i = 0; i < count && reference.ok; ++i) parts.push_back(std::uint32_t(reference.read(idSize)));
        if (!reference.ok) readable_ = false;
    }
}

void HeifItemBoxes::readProperties(std::size_t start, std::size_t end) {
    // Properties are numbered from 1 in the order they are stored.
    std::vector<std::optional<Size>> properties;
    bool listed = false;
    const auto children = isoChildBoxes(bytes_, start, end);
    for (const IsoBox& child : children) {
        if (!child.is("ipco") || listed) continue;
        listed = true;
        for (const IsoBox& property : isoChildBoxes(bytes_, child.payload, child.end)) {
            // Each property takes a slot, whatever its type, or the numbering would shift: an ispe
            // stored second must answer to index 2, slot 1.
            properties.emplace_back();
            if (!property.is("ispe")) continue;
            Cursor ispe{bytes_, property.payload, property.end};
            std::uint64_t flags = 0;
            ispe.version(flags);
            const auto width = std::uint32_t(ispe.read(4));
            const auto height = std::uint32_t(ispe.read(4));
            if (ispe.ok) properties.back() = Size{width, height};
        }
    }
    if (!listed) readable_ = false;
    // A second pass, so that the property list is complete even where an ipma is stored ahead of
    // the ipco.
    for (const IsoBox& child : children) {
        if (!child.is("ipma")) continue;
        Cursor map{bytes_, child.payload, child.end};
        std::uint64_t flags = 0;
        const auto version = map.version(flags);
        const bool wideIndex = (flags & 1) != 0;
        const auto count = map.read(4);
        for (std::uint64_t i = 0; i < count && map.ok; ++i) {
            const auto item = std::uint32_t(map.read(version < 1 ? 2 : 4));
            const auto associations = map.read(1);
            for (std::uint64_t j = 0; j < associations && map.ok; ++j) {
                // The top bit marks a property as essential and is masked off: 0x83 is index 3, or
                // 0x8003 in the wide form. Index 0 means no property.
                const auto index = wideIndex ? (map.read(2) & 0x7FFF) : (map.read(1) & 0x7F);
                if (index >= 1 && index <= properties.size() && properties[index - 1]) {
                    // Slots without a size are passed over; of several sizes for one item the last
                    // one stays.
                    declared_[item] = *properties[index - 1];
                }
            }
        }
        if (!map.ok) readable_ = false;
    }
}

void HeifItemBoxes::readLocations(std::size_t start, std::size_t end) {
    Cursor iloc{bytes_, start, end};
    std::uint64_t flags = 0;
    const auto version = iloc.version(flags);
    const auto sizes = iloc.read(1);
    const auto moreSizes = iloc.read(1);
    // Each half byte is a field width in bytes: 0x44 means 4-byte offsets and 4-byte lengths, and
    // a width of 0 means the field is absent.
    const auto offsetSize = unsigned(sizes >> 4), lengthSize = unsigned(sizes & 15);
    const auto baseOffsetSize = unsigned(moreSizes >> 4);
    const bool indexed = version == 1 || version == 2;
    const unsigned indexSize = indexed ? unsigned(moreSizes & 15) : 0;
    const auto count = iloc.read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && iloc.ok; ++i) {
        const auto item = std::uint32_t(iloc.read(version < 2 ? 2 : 4));
        Location location;
        if (indexed) location.constructionMethod = int(iloc.read(2) & 15);
        // Steps over the data reference index.
        iloc.read(2);
        const auto base = iloc.read(baseOffsetSize);
        const auto extents = iloc.read(2);
        for (std::uint64_t j = 0; j < extents && iloc.ok; ++j) {
            iloc.read(indexSize);
            const auto offset = iloc.read(offsetSize);
            const auto length = iloc.read(lengthSize);
            location.extents.push_back({base + offset, length});
        }
        locations_[item] = std::move(location);
    }
    if (!iloc.ok) readable_ = false;
}

// Joins the item's extents until `wanted` bytes are gathered; a shorter result means the extents
// hold no more. An unknown item, another construction method, an extent outside its source or a
// failed read gives nullopt.
std::optional<std::vector<std::uint8_t>> HeifItemBoxes::itemData(std::uint32_t item, std::size_t wanted) const {
    const auto location = locations_.find(item);
    if (location == locations_.end()) return std::nullopt;
    const MemoryByteSource head(bytes_);
    const MemoryByteSource idat(bytes_.subspan(idatStart_, idatEnd_ - idatStart_));
    const ByteSource* source = nullptr;
    // Method 0 counts offsets from the start of the file, method 1 from the start of the idat
    // payload.
    if (location->second.constructionMethod == 0) source = file_ ? file_ : &head;
    else if (location->second.constructionMethod == 1) source = &idat;
    else return std::nullopt;
    std::vector<std::uint8_t> data;
    try {
        for (const Extent& extent : location->second.extents) {
            if (data.size() >= wanted) break;
            if (extent.offset > source->size()) return std::nullopt;
            const std::uint64_t available = source->size() - extent.offset;
            // A length of 0 means everything from the offset to the end of the source.
            const std::uint64_t length = extent.length == 0 ? available : extent.length;
            if (length > available) return std::nullopt;
            // With 20 bytes wanted, extents of 12 and 30 bytes give 12 and then 8.
            const auto taken = std::size_t(std::min<std::uint64_t>(length, wanted - data.size()));
            const std::size_t at = data.size();
            data.resize(at + taken);
            // The span is made after the resize, which may move the storage.
            source->readInto(extent.offset, std::span(data).subspan(at));
        }
    } catch (const MetadataReadError&) {
        return std::nullopt;
    }
    return data;
}

std::optional<HeifItemBoxes::Size> HeifItemBoxes::declaredSize(std::uint32_t item) const {
    const auto found = declared_.find(item);
    if (found == declared_.end()) return std::nullopt;
    return found->second;
}

// Appends the sizes for `item` depth-first: a grid or overlay adds its canvas and then its parts,
// an iden only its parts, any other type its declared size. A grid of 48 coded tiles thus gives 49
// sizes. On false, `path` and `sizes` stay partly filled and must be discarded.
bool HeifItemBoxes::collect(std::uint32_t item, int depth, std::vector<std::uint32_t>& path,
                            std::vector<Size>& sizes) const {
    // A camera nests coded tiles in a grid at most; a few levels more cover every derived form.
    constexpr int kDeepest = 4;
    // More than a grid's most tiles: only parts listed over and over come to this many.
    constexpr std::size_t kMostPictures = std::size_t{1} << 17;
    // `path` holds only the ancestors of this item, so a part may be listed repeatedly but cannot
    // contain itself.
    if (depth > kDeepest || sizes.size() > kMostPictures || std::find(path.begin(), path.end(), item) != path.end()) {
        return false;
    }
    const auto type = types_.find(item);
    if (type == types_.end()) return false;
    const auto declared = declaredSize(item);
    const auto listed = parts_.find(item);
    const bool hasParts = listed != parts_.end() && !listed->second.empty();

    const bool grid = type->second == fourcc("grid");
    const bool overlay = type->second == fourcc("iovl");
    if (grid || overlay) {
        // A grid's record: version, flags, rows − 1, columns − 1, then the canvas. An overlay's:
        // version, flags, a fill colour of four 16-bit values, then the canvas.
        const auto data = itemData(item, 20);
        if (!data || data->size() < 2 || (overlay && (*data)[0] != 0)) return false;
        // Flag bit 0 selects 32-bit fields. The longest record read is then an overlay's, 10 + 2 ×
        // 4 = 18 bytes, within the 20 fetched.
        const unsigned field = ((*data)[1] & 1) != 0 ? 4 : 2;
        Cursor record{*data, grid ? 4u : 10u, data->size()};
        // Braces evaluate left to right, which guarantees that the width is read before the
        // height.
        const Size canvas{std::uint32_t(record.read(field)), std::uint32_t(record.read(field))};
        // The canvas may not exceed the size the item declares, and a record cut short is refused
        // as well.
        if (!record.ok || !declared || canvas.width > declared->width || canvas.height > declared->height) return false;
        sizes.push_back(canvas);
        if (!hasParts) return false;
    } else if (type->second == fourcc("iden")) {
        if (!hasParts) return false;
    } else {
        if (!declared) return false;
        sizes.push_back(*declared);
        return true;
    }
    path.push_back(item);
    // Both kinds of item that get here have passed the `hasParts` test, so `listed` is a valid
    // entry.
    for (const std::uint32_t part : listed->second) {
        if (!collect(part, depth + 1, path, sizes)) return false;
    }
    path.pop_back();
    return true;
}

// All or nothing: one damaged table or one unsettled part gives nullopt, so a caller never
// mistakes a partial list for the whole.
std::optional<std::vector<HeifItemBoxes::Size>> HeifItemBoxes::decodedSizes(std::uint32_t item) const {
    if (!readable_) return std::nullopt;
    std::vector<Size> sizes;
    std::vector<std::uint32_t> path;
    if (!collect(item, 0, path, sizes)) return std::nullopt;
    return sizes;
}

}  // namespace kestrune
