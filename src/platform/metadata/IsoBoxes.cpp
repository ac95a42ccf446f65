/*
 * Splits a byte range into sibling ISO boxes without descending; offsets count from the start of
 * bytes, so a box's payload and end can be passed back in to list its children.
 */
#include "platform/metadata/IsoBoxes.hpp"

namespace kestrune {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

std::vector<IsoBox> isoChildBoxes(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
    std::vector<IsoBox> boxes;
    std::size_t at = from;
    // Testing to first keeps to - 8 from wrapping below zero.
    while (to >= 8 && at <= to - 8) {
        std::uint64_t size = be32(bytes.data() + at);
        std::size_t header = 8;
        // Size 1 announces a 64-bit size after the type; size 0 means the box fills the rest of
        // the range.
        if (size == 1) {
            if (to - at < 16) break;
            size = std::uint64_t(be32(bytes.data() + at + 8)) << 32 | be32(bytes.data() + at + 12);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at) break;
        IsoBox box;
        box.payload = at + header;
        box.end = at + static_cast<std::size_t>(size);
        std::memcpy(box.type.data(), bytes.data() + at + 4, 4);
        boxes.push_back(box);
        at = box.end;
    }
    return boxes;
}

}  // namespace kestrune
