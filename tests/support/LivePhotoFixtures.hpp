#pragma once

// Builders of small Live Photo media files for tests and benchmarks: JPEG and HEIC stills with
// EXIF dates and an Apple maker note, and QuickTime movies built box by box. Header-only, so
// that the benchmarks can use them without the test libraries.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kestrune::testing {

using Bytes = std::vector<std::uint8_t>;

namespace fixture_detail {

inline void put16(Bytes& out, std::uint32_t v, bool big = true) {
    if (big) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    } else {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
}
inline void put32(Bytes& out, std::uint32_t v, bool big = true) {
    if (big) {
        put16(out, v >> 16, true);
        put16(out, v & 0xFFFF, true);
    } else {
        put16(out, v & 0xFFFF, false);
        put16(out, v >> 16, false);
    }
}
inline void set32(Bytes& out, std::size_t at, std::uint32_t v, bool big = true) {
    Bytes tmp;
    put32(tmp, v, big);
    std::memcpy(out.data() + at, tmp.data(), 4);
}
inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

struct IfdEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    Bytes value;  // already in the IFD's byte order
};

inline IfdEntry ascii(std::uint16_t tag, const std::string& text) {
    Bytes value(text.begin(), text.end());
    value.push_back(0);
    return {tag, 2, static_cast<std::uint32_t>(value.size()), value};
}

// One IFD at `base` (its offset within the TIFF or note); out-of-line values follow it.
// `origin` is what offsets count from (the TIFF header, or the maker note's start).
inline Bytes ifd(std::vector<IfdEntry> entries, std::size_t offsetOfIfdFromOrigin, bool big,
                 std::uint32_t nextIfd = 0) {
    Bytes table;
    Bytes data;
    const std::size_t tableSize = 2 + entries.size() * 12 + 4;
    put16(table, static_cast<std::uint32_t>(entries.size()), big);
    for (const auto& e : entries) {
        put16(table, e.tag, big);
        put16(table, e.type, big);
        put32(table, e.count, big);
        if (e.value.size() <= 4) {
            Bytes inlineValue = e.value;
            inlineValue.resize(4, 0);
            append(table, inlineValue);
        } else {
            put32(table, static_cast<std::uint32_t>(offsetOfIfdFromOrigin + tableSize + data.size()), big);
            append(data, e.value);
            if (data.size() % 2) data.push_back(0);
        }
    }
    put32(table, nextIfd, big);
    append(table, data);
    return table;
}

}  // namespace fixture_detail

// The bytes of an Apple maker note: "Apple iOS" signature, version, byte order, one directory.
// The content identifier goes under tag 17 as text (37 bytes with its NUL), or as a number.
inline Bytes appleMakerNote(const std::optional<std::string>& contentIdentifier, bool identifierAsNumber = false,
                            bool bigEndian = true) {
    using namespace fixture_detail;
    Bytes note = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1};
    note.push_back(bigEndian ? 'M' : 'I');
    note.push_back(bigEndian ? 'M' : 'I');
    std::vector<IfdEntry> entries;
    Bytes version;
    put32(version, 14, bigEndian);
    entries.push_back({1, 9, 1, version});  // a signed long, like the real notes start with
    if (contentIdentifier) {
        if (identifierAsNumber) {
            Bytes number;
            put32(number, 12345, bigEndian);
            entries.push_back({17, 4, 1, number});
        } else {
            entries.push_back(ascii(17, *contentIdentifier));
        }
    }
    Bytes runtime(24, 0x5A);
    entries.push_back({21, 7, static_cast<std::uint32_t>(runtime.size()), runtime});
    append(note, ifd(entries, note.size(), bigEndian));
    return note;
}

struct StillRecipe {
    std::optional<std::string> contentIdentifier;
    bool identifierAsNumber = false;
    bool withMakerNote = true;
    // Raw maker-note bytes to use instead of an Apple note (another maker's note, say).
    std::optional<Bytes> makerNoteBytes;
    std::optional<std::string> dateTimeOriginal;
    std::optional<std::string> offsetTimeOriginal;
    std::optional<std::string> offsetTime;
    std::optional<std::string> offsetTimeDigitized;
    std::string make = "Apple";
    std::optional<std::string> model;
    // IFD0's "DateTime".
    std::optional<std::string> dateTime;
    bool littleEndianTiff = false;
    // The JPEG frame header's size.
    std::uint16_t width = 8;
    std::uint16_t height = 8;
    // HEIC only: an `ispe` of the primary item (through iprp/ipco/ipma) with this size.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> heifSize;
    // Stand-in for the compressed picture.
    std::size_t pictureBytes = 512;
    // HEIC only: put the EXIF item after the picture, at the end of the file.
    bool exifAtEnd = false;
};

// A TIFF-structured EXIF block: IFD0 (Make, pointer to the EXIF IFD), then the EXIF IFD.
inline Bytes exifTiff(const StillRecipe& recipe) {
    using namespace fixture_detail;
    const bool big = !recipe.littleEndianTiff;
    Bytes tiff;
    if (big) {
        append(tiff, std::string("MM"));
        put16(tiff, 42, true);
    } else {
        append(tiff, std::string("II"));
        put16(tiff, 42, false);
    }
    put32(tiff, 8, big);

    std::vector<IfdEntry> exif;
    if (recipe.dateTimeOriginal) exif.push_back(ascii(0x9003, *recipe.dateTimeOriginal));
    if (recipe.offsetTime) exif.push_back(ascii(0x9010, *recipe.offsetTime));
    if (recipe.offsetTimeOriginal) exif.push_back(ascii(0x9011, *recipe.offsetTimeOriginal));
    if (recipe.offsetTimeDigitized) exif.push_back(ascii(0x9012, *recipe.offsetTimeDigitized));
    if (recipe.withMakerNote) {
        Bytes note = recipe.makerNoteBytes ? *recipe.makerNoteBytes
                                         : appleMakerNote(recipe.contentIdentifier, recipe.identifierAsNumber);
        exif.push_back({0x927C, 7, static_cast<std::uint32_t>(note.size()), note});
    }

    // IFD0's size follows from its texts, so the EXIF IFD's offset is known up front.
    std::vector<IfdEntry> ifd0 = {ascii(0x010F, recipe.make)};
    if (recipe.model) ifd0.push_back(ascii(0x0110, *recipe.model));
    if (recipe.dateTime) ifd0.push_back(ascii(0x0132, *recipe.dateTime));
    std::size_t ifd0Size = 2 + (ifd0.size() + 1) * 12 + 4;
    for (const auto& entry : ifd0) {
        if (entry.value.size() > 4) ifd0Size += entry.value.size() + entry.value.size() % 2;
    }
    const std::uint32_t exifOffset = static_cast<std::uint32_t>(8 + ifd0Size);
    Bytes pointer;
    put32(pointer, exifOffset, big);
    ifd0.push_back({0x8769, 4, 1, pointer});
    append(tiff, ifd(ifd0, 8, big));
    append(tiff, ifd(exif, exifOffset, big));
    return tiff;
}

// SOI, APP1 "Exif", a quantisation table, a frame header, the scan, EOI.
inline Bytes jpegStill(const StillRecipe& recipe) {
    using namespace fixture_detail;
    Bytes out = {0xFF, 0xD8};
    // An APP0 first, as cameras write, so the reader has to walk past it.
    out.insert(out.end(), {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    append(payload, exifTiff(recipe));
    out.push_back(0xFF);
    out.push_back(0xE1);
    put16(out, static_cast<std::uint32_t>(payload.size() + 2));
    append(out, payload);
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08});
    put16(out, recipe.height);
    put16(out, recipe.width);
    out.insert(out.end(), {0x01, 0x01, 0x11, 0x00});
    out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    for (std::size_t i = 0; i < recipe.pictureBytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 % 0xFF));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

inline Bytes box(const std::string& type, const Bytes& payload) {
    using namespace fixture_detail;
    Bytes out;
    put32(out, static_cast<std::uint32_t>(payload.size() + 8));
    append(out, type);
    append(out, payload);
    return out;
}

inline Bytes fullBox(const std::string& type, std::uint8_t version, const Bytes& payload) {
    Bytes body = {version, 0, 0, 0};
    fixture_detail::append(body, payload);
    return box(type, body);
}

// ftyp heic, meta (hdlr, pitm, iinf with a picture item and an Exif item, iloc), mdat.
inline Bytes heicStill(const StillRecipe& recipe) {
    using namespace fixture_detail;
    Bytes exifItem;
    put32(exifItem, 6);
    append(exifItem, std::string("Exif"));
    exifItem.push_back(0);
    exifItem.push_back(0);
    append(exifItem, exifTiff(recipe));
    Bytes picture;
    for (std::size_t i = 0; i < recipe.pictureBytes; ++i) picture.push_back(static_cast<std::uint8_t>(i * 13));

    Bytes ftypPayload;
    append(ftypPayload, std::string("heic"));
    put32(ftypPayload, 0);
    append(ftypPayload, std::string("mif1heic"));
    const Bytes ftyp = box("ftyp", ftypPayload);

    Bytes hdlr;
    put32(hdlr, 0);
    append(hdlr, std::string("pict"));
    hdlr.insert(hdlr.end(), 12, 0);
    hdlr.push_back(0);
    Bytes pitm;
    put16(pitm, 1);
    auto infe = [](std::uint16_t id, const std::string& type) {
        Bytes p;
        put16(p, id);
        put16(p, 0);
        append(p, type);
        p.push_back(0);
        return fullBox("infe", 2, p);
    };
    Bytes iinf;
    put16(iinf, 2);
    append(iinf, infe(1, "hvc1"));
    append(iinf, infe(2, "Exif"));

    auto buildIloc = [&](std::uint32_t pictureOffset, std::uint32_t exifOffset) {
        Bytes p;
        p.push_back(0x44);  // offset size 4, length size 4
        p.push_back(0x00);  // base offset size 0
        put16(p, 2);
        for (auto [id, offset, length] : {std::tuple<std::uint16_t, std::uint32_t, std::size_t>{1, pictureOffset, picture.size()},
                                          std::tuple<std::uint16_t, std::uint32_t, std::size_t>{2, exifOffset, exifItem.size()}}) {
            put16(p, id);
            put16(p, 0);
            put16(p, 1);
            put32(p, offset);
            put32(p, static_cast<std::uint32_t>(length));
        }
        return fullBox("iloc", 0, p);
    };
    auto buildMeta = [&](std::uint32_t pictureOffset, std::uint32_t exifOffset) {
        Bytes p;
        append(p, fullBox("hdlr", 0, hdlr));
        append(p, fullBox("pitm", 0, pitm));
        append(p, fullBox("iinf", 0, iinf));
        append(p, buildIloc(pictureOffset, exifOffset));
        if (recipe.heifSize) {
            Bytes ispe;
            put32(ispe, recipe.heifSize->first);
            put32(ispe, recipe.heifSize->second);
            Bytes ipco;
            append(ipco, box("hvcC", Bytes(4, 0)));
            append(ipco, fullBox("ispe", 0, ispe));
            Bytes ipma;
            put32(ipma, 1);  // one entry: item 1 has properties 1 (essential) and 2
            put16(ipma, 1);
            ipma.insert(ipma.end(), {2, 0x81, 0x02});
            Bytes iprp;
            append(iprp, box("ipco", ipco));
            append(iprp, fullBox("ipma", 0, ipma));
            append(p, box("iprp", iprp));
        }
        return fullBox("meta", 0, p);
    };
    const std::size_t metaSize = buildMeta(0, 0).size();
    const std::size_t mdatData = ftyp.size() + metaSize + 8;
    Bytes mdatPayload;
    std::uint32_t pictureOffset, exifOffset;
    if (recipe.exifAtEnd) {
        pictureOffset = static_cast<std::uint32_t>(mdatData);
        exifOffset = static_cast<std::uint32_t>(mdatData + picture.size());
        append(mdatPayload, picture);
        append(mdatPayload, exifItem);
    } else {
        exifOffset = static_cast<std::uint32_t>(mdatData);
        pictureOffset = static_cast<std::uint32_t>(mdatData + exifItem.size());
        append(mdatPayload, exifItem);
        append(mdatPayload, picture);
    }
    Bytes out = ftyp;
    append(out, buildMeta(pictureOffset, exifOffset));
    append(out, box("mdat", mdatPayload));
    return out;
}

struct MovieRecipe {
    // FtypWideMdatMoov is what cameras write; the others are what transfers and other tools make.
    enum class Layout { FtypWideMdatMoov, FtypMoovMdat, WideMdatFirst, MoovFirst };
    enum class Encoding { Utf8, Utf16 };
    // `mdta` items of moov/meta in order: key and UTF-8 value (nullopt: a value with no text form).
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    // The same, inside moov/udta/meta.
    std::vector<std::pair<std::string, std::optional<std::string>>> userDataMetaItems;
    // An old-style "©day" user-data text.
    std::optional<std::string> userDataDay;
    Layout layout = Layout::FtypWideMdatMoov;
    Encoding encoding = Encoding::Utf8;
    std::size_t mediaBytes = 1024;
    // Seconds since 1904 in the movie header; 0 leaves it unset.
    std::uint32_t movieHeaderCreation = 0;
    // The movie header's duration in its time scale of 600.
    std::uint32_t movieHeaderDuration = 0;
    // ISO-style `meta` with version and flags (QuickTime writes it without).
    bool metaWithVersion = false;
};

inline Bytes quickTimeMetaBox(const std::vector<std::pair<std::string, std::optional<std::string>>>& items,
                              MovieRecipe::Encoding encoding, bool withVersion) {
    using namespace fixture_detail;
    Bytes hdlr;
    put32(hdlr, 0);
    put32(hdlr, 0);
    append(hdlr, std::string("mdta"));
    hdlr.insert(hdlr.end(), 12, 0);
    hdlr.push_back(0);
    Bytes keys;
    put32(keys, 0);  // version and flags
    put32(keys, static_cast<std::uint32_t>(items.size()));
    Bytes ilst;
    std::uint32_t index = 0;
    for (const auto& [key, value] : items) {
        ++index;
        put32(keys, static_cast<std::uint32_t>(key.size() + 8));
        append(keys, std::string("mdta"));
        append(keys, key);
        Bytes data;
        if (value) {
            if (encoding == MovieRecipe::Encoding::Utf8) {
                put32(data, 1);
                put32(data, 0);
                append(data, *value);
            } else {
                put32(data, 2);
                put32(data, 0);
                for (unsigned char c : *value) put16(data, c);  // ASCII test values only
            }
        } else {
            put32(data, 23);  // a 32-bit float: no text form
            put32(data, 0);
            put32(data, 0x3F800000);
        }
        Bytes item;
        append(item, box("data", data));
        Bytes itemBox;
        put32(itemBox, static_cast<std::uint32_t>(item.size() + 8));
        put32(itemBox, index);
        append(itemBox, item);
        append(ilst, itemBox);
    }
    Bytes meta;
    append(meta, box("hdlr", hdlr));
    append(meta, box("keys", keys));
    append(meta, box("ilst", ilst));
    return withVersion ? fullBox("meta", 0, meta) : box("meta", meta);
}

// A QuickTime movie: boxes in the order the layout names, a movie header, the metadata.
inline Bytes quickTimeMovie(const MovieRecipe& recipe) {
    using namespace fixture_detail;
    Bytes ftypPayload;
    append(ftypPayload, std::string("qt  "));
    put32(ftypPayload, 0);
    append(ftypPayload, std::string("qt  "));
    const Bytes ftyp = box("ftyp", ftypPayload);
    const Bytes wide = box("wide", {});
    Bytes media;
    for (std::size_t i = 0; i < recipe.mediaBytes; ++i) media.push_back(static_cast<std::uint8_t>(i * 31 + 5));
    const Bytes mdat = box("mdat", media);

    Bytes mvhd(100, 0);
    set32(mvhd, 4, recipe.movieHeaderCreation);
    set32(mvhd, 8, recipe.movieHeaderCreation);
    set32(mvhd, 12, 600);
    set32(mvhd, 16, recipe.movieHeaderDuration);
    Bytes moov;
    append(moov, box("mvhd", mvhd));
    append(moov, box("trak", Bytes(64, 0)));
    if (!recipe.items.empty()) append(moov, quickTimeMetaBox(recipe.items, recipe.encoding, recipe.metaWithVersion));
    Bytes udta;
    if (!recipe.userDataMetaItems.empty()) append(udta, quickTimeMetaBox(recipe.userDataMetaItems, recipe.encoding, false));
    if (recipe.userDataDay) {
        Bytes text;
        put16(text, static_cast<std::uint32_t>(recipe.userDataDay->size()));
        put16(text, 0x55C4);
        append(text, *recipe.userDataDay);
        Bytes day;
        put32(day, static_cast<std::uint32_t>(text.size() + 8));
        day.insert(day.end(), {0xA9, 'd', 'a', 'y'});
        append(day, text);
        append(udta, day);
    }
    if (!udta.empty()) append(moov, box("udta", udta));
    const Bytes moovBox = box("moov", moov);

    Bytes out;
    switch (recipe.layout) {
        case MovieRecipe::Layout::FtypWideMdatMoov:
            append(out, ftyp);
            append(out, wide);
            append(out, mdat);
            append(out, moovBox);
            break;
        case MovieRecipe::Layout::FtypMoovMdat:
            append(out, ftyp);
            append(out, moovBox);
            append(out, mdat);
            break;
        case MovieRecipe::Layout::WideMdatFirst:
            append(out, wide);
            append(out, mdat);
            append(out, moovBox);
            break;
        case MovieRecipe::Layout::MoovFirst:
            append(out, moovBox);
            append(out, mdat);
            break;
    }
    return out;
}

// The usual Live Photo movie: ftyp, wide, mdat, moov with the identifier and creation date.
inline Bytes livePhotoMovie(const std::optional<std::string>& contentIdentifier,
                            const std::optional<std::string>& creationDate, std::size_t mediaBytes = 1024) {
    MovieRecipe recipe;
    if (creationDate) recipe.items.emplace_back("com.apple.quicktime.creationdate", *creationDate);
    recipe.items.emplace_back("com.apple.quicktime.make", std::string("Apple"));
    if (contentIdentifier) recipe.items.emplace_back("com.apple.quicktime.content.identifier", *contentIdentifier);
    recipe.mediaBytes = mediaBytes;
    return quickTimeMovie(recipe);
}

inline StillRecipe livePhotoStill(const std::optional<std::string>& contentIdentifier,
                                const std::optional<std::string>& dateTimeOriginal = std::nullopt,
                                const std::optional<std::string>& offset = std::nullopt) {
    StillRecipe recipe;
    recipe.contentIdentifier = contentIdentifier;
    recipe.dateTimeOriginal = dateTimeOriginal;
    recipe.offsetTimeOriginal = offset;
    return recipe;
}

}  // namespace kestrune::testing
