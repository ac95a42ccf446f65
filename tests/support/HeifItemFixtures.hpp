#pragma once

// HEIF files made of item records only (no coded pictures): the items a test names, with their
// types, declared sizes, parts and item data, laid out as cameras lay them out (records in meta,
// grid and overlay records in idat). Header-only and Qt-free, for the tests and the fuzz seeds.

#include "LivePhotoFixtures.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::testing {

struct HeifItemRecipe {
    std::uint32_t id = 0;
    std::string type = "hvc1";
    // Its ispe property, when it has one.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> declared;
    // The items it is derived from (dimg), in order.
    std::vector<std::uint32_t> parts;
    // Its data in idat: a grid's or an overlay's record. Without it the item has no data extent.
    Bytes data;
};

// A grid's record: version 0, flags (1: 32-bit sizes), rows − 1, columns − 1, then the canvas.
inline Bytes gridRecord(int rows, int columns, std::uint32_t width, std::uint32_t height, bool wide = false) {
    using namespace fixture_detail;
    Bytes record = {0, std::uint8_t(wide ? 1 : 0), std::uint8_t(rows - 1), std::uint8_t(columns - 1)};
    if (wide) {
        put32(record, width);
        put32(record, height);
    } else {
        put16(record, width);
        put16(record, height);
    }
    return record;
}

// An overlay's record: version 0, flags 0, a fill colour, the canvas, then each part's offset.
inline Bytes overlayRecord(std::uint32_t width, std::uint32_t height, std::size_t parts) {
    using namespace fixture_detail;
    Bytes record = {0, 0};
    record.insert(record.end(), 8, 0xFF);
    put16(record, width);
    put16(record, height);
    record.insert(record.end(), parts * 4, 0);
    return record;
}

inline Bytes heifWithItems(const std::vector<HeifItemRecipe>& items, std::uint32_t primary) {
    using namespace fixture_detail;
    Bytes ftypPayload;
    append(ftypPayload, std::string("heic"));
    put32(ftypPayload, 0);
    append(ftypPayload, std::string("mif1heic"));

    Bytes hdlr;
    put32(hdlr, 0);
    append(hdlr, std::string("pict"));
    hdlr.insert(hdlr.end(), 13, 0);
    Bytes pitm;
    put16(pitm, primary);

    Bytes iinf;
    put16(iinf, static_cast<std::uint32_t>(items.size()));
    Bytes iloc = {0x44, 0x00};  // offset and length 4 bytes, no base offset, no index
    put16(iloc, static_cast<std::uint32_t>(items.size()));
    Bytes idat;
    Bytes iref;
    Bytes ipco;
    Bytes ipma;
    put32(ipma, static_cast<std::uint32_t>(items.size()));
    std::uint32_t properties = 0;
    for (const auto& item : items) {
        Bytes infe;
        put16(infe, item.id);
        put16(infe, 0);
        append(infe, item.type);
        infe.push_back(0);
        append(iinf, fullBox("infe", 2, infe));

        put16(iloc, item.id);
        put16(iloc, item.data.empty() ? 0 : 1);  // construction method: in idat
        put16(iloc, 0);
        put16(iloc, item.data.empty() ? 0 : 1);
        if (!item.data.empty()) {
            put32(iloc, static_cast<std::uint32_t>(idat.size()));
            put32(iloc, static_cast<std::uint32_t>(item.data.size()));
            append(idat, item.data);
        }

        if (!item.parts.empty()) {
            Bytes dimg;
            put16(dimg, item.id);
            put16(dimg, static_cast<std::uint32_t>(item.parts.size()));
            for (const auto part : item.parts) put16(dimg, part);
            append(iref, box("dimg", dimg));
        }

        put16(ipma, item.id);
        if (item.declared) {
            Bytes ispe;
            put32(ispe, item.declared->first);
            put32(ispe, item.declared->second);
            append(ipco, fullBox("ispe", 0, ispe));
            ipma.push_back(1);
            ipma.push_back(std::uint8_t(0x80 | ++properties));
        } else {
            ipma.push_back(0);
        }
    }
    Bytes iprp;
    append(iprp, box("ipco", ipco));
    append(iprp, fullBox("ipma", 0, ipma));

    Bytes meta;
    append(meta, fullBox("hdlr", 0, hdlr));
    append(meta, fullBox("pitm", 0, pitm));
    append(meta, fullBox("iinf", 0, iinf));
    append(meta, fullBox("iloc", 1, iloc));
    if (!iref.empty()) append(meta, fullBox("iref", 0, iref));
    append(meta, box("iprp", iprp));
    if (!idat.empty()) append(meta, box("idat", idat));

    Bytes out = box("ftyp", ftypPayload);
    append(out, fullBox("meta", 0, meta));
    return out;
}

}  // namespace kestrune::testing
