#pragma once

#include "platform/time/Date.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// The content of one preview cache file and of one memory-tier slot. A file is a binary property
// list ("bplist00") whose root dictionary has the keys "identifier", "group", "createdAt",
// "accessedAt" (dates, seconds since 2001) and "data".
struct ZorvaneSharePreviewCacheEntry {
    std::string identifier;
    std::string group;
    Date createdAt;
    Date accessedAt;
    std::vector<std::uint8_t> data;

    // Nothing for a date that a property list cannot hold (outside about ±68 years of 2001, or
    // not finite); dates keep microseconds.
    std::optional<std::vector<std::uint8_t>> encode() const;
    // Nothing for anything but such a dictionary with these keys of these types, for names that
    // are not printable ASCII, or for dates that encode() could not write; other keys are ignored.
    static std::optional<ZorvaneSharePreviewCacheEntry> decode(std::span<const std::uint8_t> bytes);
    // The same from the open file `fd` of `size` bytes, read once into the buffer that becomes the
    // entry's data: the fields are parsed where they lie, and the data only moves to the front of
    // that buffer. Nothing as above, and when a read fails or the file ends early.
    static std::optional<ZorvaneSharePreviewCacheEntry> decodeFile(int fd, std::uint64_t size);

    bool operator==(const ZorvaneSharePreviewCacheEntry&) const = default;
};

}  // namespace kestrune
