/*
 * Collects an image's EXIF texts, its maker note and, for images held in memory, its pixel size.
 * The leading bytes choose the path: JPEG and HEIF are searched here through `ByteSource`, which
 * reads little beyond headers and the EXIF data, while other files given by path are opened by
 * Exiv2. Both searches end in a raw block that `fromExifBlock` has Exiv2 decode, and
 * `fromExifData` copies the wanted tags out. In `read`, a JPEG or HEIF without a usable block
 * gives default properties and an exception gives nullopt; `fromImageBytes` has no such
 * distinction and returns whatever it found.
 */
#include "platform/metadata/ImageProperties.hpp"

#include "platform/metadata/ImageFrameSize.hpp"
#include "platform/metadata/IsoBoxes.hpp"
#include "platform/metadata/MetadataFile.hpp"

// exiv2 0.27's interface still uses std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "platform/metadata/Exiv2Support.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// An EXIF block larger than this is refused rather than allocated.
constexpr std::uint64_t kMaxExifBlock = 16ull << 20;
// A HEIF `meta` box larger than this is refused rather than allocated.
constexpr std::uint64_t kMaxMetaBox = 16ull << 20;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Exiv2 names tags by group: "Image" is the main directory and "Photo" the EXIF one. Tags of other
// groups, such as the thumbnail's or GPS, are passed over.
ImageProperties fromExifData(const Exiv2::ExifData& data) {
    ImageProperties properties;
    properties.hasExif = true;
    for (const auto& datum : data) {
        if (datum.groupName() == "Image") {
            // IFD0's camera texts and its modification date; other IFD0 entries are not needed.
            const std::string tag = datum.tagName();
            // An entry of another type is ignored, so a damaged `Make` stored as numbers does not
            // turn into digits.
            if ((tag == "Make" || tag == "Model" || tag == "DateTime") && datum.typeId() == Exiv2::asciiString) {
                std::string text = datum.toString();
                // ASCII values may carry padding after their terminator; the text is cut at the
                // first NUL so that it compares equal to the plain string.
                if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
                (tag == "Make" ? properties.tiffMake : tag == "Model" ? properties.tiffModel : properties.tiffDateTime) =
                    std::move(text);
            }
            continue;
        }
        if (datum.groupName() != "Photo") continue;
        if (datum.typeId() == Exiv2::asciiString) {
            std::string text = datum.toString();
            if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
            properties.exifText.emplace(datum.tagName(), std::move(text));
        } else if (datum.tagName() == "MakerNote") {
            // The buffer must have its full size before `copy`, which writes into it without
            // growing it.
            std::vector<std::uint8_t> bytes(datum.size());
            if (!bytes.empty()) datum.copy(bytes.data(), Exiv2::invalidByteOrder);
            // Must come before the move below, which leaves `bytes` without its content.
            properties.appleMakerNote = AppleMakerNote::parse(bytes);
            properties.exifMakerNote = std::move(bytes);
        }
    }
    return properties;
}

// JPEG: the EXIF block is the payload of an APP1 segment that starts with "Exif\0\0". Only
// segment headers are read until that segment or the start of the image data.
std::optional<std::vector<std::uint8_t>> jpegExifBlock(const ByteSource& file) {
    std::uint64_t at = 2;
    std::array<std::uint8_t, 4> header{};
    while (file.contains(at, 4)) {
        file.readInto(at, header);
        if (header[0] != 0xFF) return std::nullopt;
        const std::uint8_t marker = header[1];
        if (marker == 0xFF) {  // fill byte
            at += 1;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data or end: no EXIF
        const std::uint16_t length = be16(header.data() + 2);
        // The length includes its own two bytes, so a smaller one is damage and would make the
        // subtraction below wrap.
        if (length < 2) return std::nullopt;
        const std::uint64_t payload = at + 4;
        const std::uint64_t payloadLength = length - 2u;
        // Checked for each segment, not just APP1, so a segment cut off by the end of the file
        // stops the search.
        if (!file.contains(payload, payloadLength)) return std::nullopt;
        // More than 6 bytes means that something follows the signature. An APP1 segment with
        // another signature, as XMP uses, falls through to the next segment.
        if (marker == 0xE1 && payloadLength > 6) {
            std::array<std::uint8_t, 6> signature{};
            file.readInto(payload, signature);
            if (std::memcmp(signature.data(), "Exif\0\0", 6) == 0) {
                return file.read(payload + 6, payloadLength - 6);
            }
        }
        at = payload + payloadLength;
    }
    return std::nullopt;
}

// A box located in the file itself. Its offsets are file positions, unlike those of `IsoBox`
// below, which index the copied `meta` payload.
struct Box {
    std::uint64_t start = 0;    // of the header
    std::uint64_t payload = 0;  // first byte after the header
    std::uint64_t end = 0;
    std::array<char, 4> type{};
    bool is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
};

// Reads the box header at `at` within [at, limit); nullopt when it does not fit.
std::optional<Box> readBoxHeader(const ByteSource& file, std::uint64_t at, std::uint64_t limit) {
    // `at >= limit` is tested first so that the subtraction cannot wrap. It also gives callers
    // their normal end of walk, once `at` reaches the limit.
    if (at >= limit || limit - at < 8 || !file.contains(at, 8)) return std::nullopt;
    std::array<std::uint8_t, 16> header{};
    file.readInto(at, std::span(header).first(8));
    Box box;
    box.start = at;
    std::memcpy(box.type.data(), header.data() + 4, 4);
    std::uint64_t size = be32(header.data());
    box.payload = at + 8;
    // Size 1 announces a 64-bit size after the type, and size 0 a box that fills the rest of the
    // range.
    if (size == 1) {
        if (limit - at < 16 || !file.contains(at + 8, 8)) return std::nullopt;
        file.readInto(at + 8, std::span(header).subspan(8, 8));
        size = std::uint64_t(be32(header.data() + 8)) << 32 | be32(header.data() + 12);
        box.payload = at + 16;
    } else if (size == 0) {
        size = limit - at;
    }
    // Guarantees payload <= end <= limit, with `end` at least a header past `at`, so a walk that
    // continues at `end` makes progress and terminates.
    if (size < box.payload - at || size > limit - at) return std::nullopt;
    box.end = at + size;
    return box;
}

// A cursor over big-endian fields in [at, end), where `end` must not exceed `bytes`. Failure
// sticks: once a read does not fit, that read and later non-empty ones give 0 and leave `at`
// alone, so callers may read several fields and test `ok` once.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at;
    std::size_t end;
    bool ok = true;
    std::uint64_t read(unsigned width) {
        // Zero-width fields are legal in `iloc`; they read as 0 and take no bytes.
        if (width == 0) return 0;
        if (!ok || at + width > end) {
            ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = value << 8 | bytes[at + i];
        at += width;
        return value;
    }
};

// HEIF: the EXIF block is the item of type "Exif" that `meta`/`iinf` names and `meta`/`iloc`
// places in the file. Only `ftyp`/`meta` headers, the `meta` box and the item's extents are read.
std::optional<std::vector<std::uint8_t>> heifExifBlock(const ByteSource& file) {
    std::optional<Box> meta;
    std::uint64_t at = 0;
    // Walks sibling boxes from the start of the file. A damaged header ends the loop just as the
    // end of the file does, leaving `meta` unset.
    while (const auto box = readBoxHeader(file, at, file.size())) {
        if (box->is("meta")) {
            meta = box;
            break;
        }
        at = box->end;
    }
    // The size is tested before the read, because the whole payload is allocated at once.
    if (!meta || meta->end - meta->payload > kMaxMetaBox) return std::nullopt;
    const std::vector<std::uint8_t> bytes = file.read(meta->payload, meta->end - meta->payload);
    const std::span<const std::uint8_t> view(bytes);
    if (bytes.size() < 4) return std::nullopt;

    std::optional<std::uint32_t> exifItem;
    std::optional<IsoBox> iloc;
    std::optional<IsoBox> idat;
    // Children start after the 4 bytes of version and flags. The boxes may come in any order, so
    // `iloc` and `idat` are only noted here and used once the item's id is known.
    for (const auto& child : isoChildBoxes(view, 4, bytes.size())) {
        if (child.is("iinf")) {
            Reader r{view, child.payload, child.end};
            const auto version = r.read(1);
            r.read(3);
            // The entry count is read just to step over it; the entries are found by walking the
            // child boxes instead.
            r.read(version == 0 ? 2 : 4);
            if (!r.ok) continue;
            for (const auto& infe : isoChildBoxes(view, r.at, child.end)) {
                if (!infe.is("infe")) continue;
                Reader e{view, infe.payload, infe.end};
                const auto infeVersion = e.read(1);
                e.read(3);
                // Entries before version 2 have no four-character item type to match.
                if (infeVersion < 2) continue;
                const auto id = e.read(infeVersion == 2 ? 2 : 4);
                e.read(2);
                const auto type = e.read(4);
                // The first matching item wins. `ok` is tested last and so covers all the reads
                // above it.
                if (e.ok && type == 0x45786966u /* Exif */ && !exifItem) exifItem = static_cast<std::uint32_t>(id);
            }
        } else if (child.is("iloc")) {
            iloc = child;
        } else if (child.is("idat")) {
            idat = child;
        }
    }
    if (!exifItem || !iloc) return std::nullopt;

    Reader r{view, iloc->payload, iloc->end};
    const auto version = r.read(1);
    r.read(3);
    // Four 4-bit widths: 0x4480 means 4-byte offsets, 4-byte lengths, 8-byte base offsets and no
    // extent index.
    const auto sizes = r.read(2);
    const unsigned offsetSize = static_cast<unsigned>(sizes >> 12 & 0xF);
    const unsigned lengthSize = static_cast<unsigned>(sizes >> 8 & 0xF);
    const unsigned baseOffsetSize = static_cast<unsigned>(sizes >> 4 & 0xF);
    // In version 0 the lowest four bits are reserved, so they are not taken as a width.
    const unsigned indexSize = version >= 1 ? static_cast<unsigned>(sizes & 0xF) : 0;
    // The widths that the format allows. They also keep a field within the 64 bits that `Reader`
    // can return.
    const auto validWidth = [](unsigned w) { return w == 0 || w == 4 || w == 8; };
    if (version > 2 || !validWidth(offsetSize) || !validWidth(lengthSize) || !validWidth(baseOffsetSize) ||
        !validWidth(indexSize)) {
        return std::nullopt;
    }
    const auto itemCount = r.read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < itemCount && r.ok; ++i) {
        const auto id = r.read(version < 2 ? 2 : 4);
        std::uint64_t method = 0;
        // The low 4 bits say what the offsets count from: 0 for the file, 1 for the `idat`
        // payload.
        if (version >= 1) method = r.read(2) & 0xF;
        r.read(2);  // data reference index
        const auto base = r.read(baseOffsetSize);
        const auto extents = r.read(2);
        // Extents whose fields are all zero bytes wide take no room in the table, so their
        // count would cost steps without bounds; such an item has no bytes to read anyway.
        const std::uint64_t extentWidth = indexSize + offsetSize + lengthSize;
        // Bounds the loop and the `ranges` vector by bytes that are really there: 1000 extents of
        // 8 bytes need 8000 left in the table. The product cannot overflow, with a 16-bit count
        // and at most 24 bytes per extent.
        if (!r.ok || extents * extentWidth > r.end - r.at) return std::nullopt;
        if (extentWidth == 0) {
            if (id == *exifItem) return std::nullopt;
            continue;
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        std::uint64_t total = 0;
        bool usable = true;
        // The extents of unwanted items are parsed too, since the next item's record starts right
        // behind them.
        for (std::uint64_t k = 0; k < extents && r.ok; ++k) {
            r.read(indexSize);
            const auto offset = r.read(offsetSize);
            const auto length = r.read(lengthSize);
            // A sum that would wrap only marks the item unusable instead of returning, because
            // this may not be the EXIF item.
            if (offset > UINT64_MAX - base) usable = false;
            ranges.emplace_back(base + offset, length);
            // The single length is tested first, so `total + length` is only formed with a small
            // length. `usable` is not set back to true within an item, so a later wrap of `total`
            // cannot hide an excess.
            if (length > kMaxExifBlock || total + length > kMaxExifBlock) usable = false;
            total += length;
        }
        if (!r.ok) return std::nullopt;
        if (id != *exifItem) continue;
        if (!usable || (method != 0 && method != 1) || ranges.empty()) return std::nullopt;
        std::vector<std::uint8_t> item;
        for (const auto& [offset, length] : ranges) {
            if (method == 0) {
                if (!file.contains(offset, length)) return std::nullopt;
                auto part = file.read(offset, length);
                item.insert(item.end(), part.begin(), part.end());
            } else {
                // The offset is checked before it is subtracted from the size of `idat`; the other
                // way round, a large offset would wrap and let the length pass.
                if (!idat || offset > idat->end - idat->payload || length > idat->end - idat->payload - offset) {
                    return std::nullopt;
                }
                const auto from = view.begin() + static_cast<std::ptrdiff_t>(idat->payload + offset);
                item.insert(item.end(), from, from + static_cast<std::ptrdiff_t>(length));
            }
        }
        // The item begins with the offset of the TIFF header counted from the end of that field.
        if (item.size() < 4) return std::nullopt;
        // Example: if the field holds 6 and "Exif\0\0" follows it, the block starts at byte 4 + 6
        // = 10 of the item. A field of 0 means that it starts at byte 4.
        const std::uint64_t skip = be32(item.data());
        if (skip > item.size() - 4) return std::nullopt;
        return std::vector<std::uint8_t>(item.begin() + 4 + static_cast<std::ptrdiff_t>(skip), item.end());
    }
    return std::nullopt;
}

// Compares the four bytes at `brand` alone, which callers point at the major brand; the compatible
// brands listed after it are not consulted. For another brand `read` turns to Exiv2, while
// `fromImageBytes` goes without EXIF.
bool isHeifBrand(const std::uint8_t* brand) {
    static constexpr const char* kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                              "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
    for (const char* candidate : kBrands) {
        if (std::memcmp(brand, candidate, 4) == 0) return true;
    }
    return false;
}

}  // namespace

// Accepts the block with or without its "Exif\0\0" prefix, since a HEIF item may still carry it
// after the offset field is applied.
std::optional<ImageProperties> ImageProperties::fromExifBlock(std::span<const std::uint8_t> block) {
    prepareExiv2();
    if (block.size() >= 6 && std::memcmp(block.data(), "Exif\0\0", 6) == 0) block = block.subspan(6);
    // A TIFF header takes 8 bytes. The upper bound also keeps the narrowing of the size to 32 bits
    // below exact.
    if (block.size() < 8 || block.size() > kMaxExifBlock) return std::nullopt;
    try {
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, block.data(), static_cast<std::uint32_t>(block.size()));
        return fromExifData(data);
    } catch (...) {
        // Exiv2 reports damaged data by throwing; no exception from decoding or copying leaves
        // this function.
        return std::nullopt;
    }
}

std::optional<ImageProperties> ImageProperties::read(const fs::path& path) {
    prepareExiv2();
    try {
        const MetadataFile file(path);
        if (file.size() < 12) return std::nullopt;
        std::array<std::uint8_t, 12> head{};
        file.readInto(0, head);
        std::optional<std::vector<std::uint8_t>> block;
        if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
            block = jpegExifBlock(file);
        } else if (std::memcmp(head.data() + 4, "ftyp", 4) == 0 && isHeifBrand(head.data() + 8)) {
            block = heifExifBlock(file);
        } else {
            // The `AutoPtr` takes ownership of the new `CountingFileIo`, so it must not be deleted
            // here.
            auto image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new CountingFileIo(file.path().string())));
            if (!image.get()) return std::nullopt;
            image->readMetadata();
            return fromExifData(image->exifData());
        }
        // A search that ends without a block is not an error: the caller gets default properties,
        // not nullopt. The same holds just below when the block cannot be decoded.
        if (!block) return ImageProperties{};
        if (auto properties = fromExifBlock(*block)) return properties;
        return ImageProperties{};
    } catch (...) {
        // Covers opening the file, reading it and Exiv2's own parsing, whichever of them throws.
        return std::nullopt;
    }
}

// Works on bytes already in memory with the same JPEG and HEIF searches as `read`, but without its
// fallback to Exiv2 for other formats: those can still get a pixel size, though no EXIF.
ImageProperties ImageProperties::fromImageBytes(std::span<const std::uint8_t> bytes) {
    ImageProperties properties;
    const MemoryByteSource source(bytes);
    try {
        std::optional<std::vector<std::uint8_t>> block;
        // The brand check reads bytes 8 to 11, so shorter input skips the search for EXIF
        // altogether.
        if (bytes.size() >= 12) {
            if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
                block = jpegExifBlock(source);
            } else if (std::memcmp(bytes.data() + 4, "ftyp", 4) == 0 && isHeifBrand(bytes.data() + 8)) {
                block = heifExifBlock(source);
            }
        }
        if (block) {
            // Replaces the whole object, so the pixel size has to be filled in afterwards or it
            // would be overwritten.
            if (auto exif = fromExifBlock(*block)) properties = std::move(*exif);
        }
    } catch (const MetadataReadError&) {
    }
    // Stands outside the try block so that a failed EXIF search does not cost the size; the reader
    // deals with its own read errors.
    if (const auto size = ImageFrameSize::read(source)) {
        properties.pixelWidth = size->width;
        properties.pixelHeight = size->height;
    }
    return properties;
}

}  // namespace kestrune

#pragma GCC diagnostic pop
