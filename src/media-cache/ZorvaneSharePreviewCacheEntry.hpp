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
    // Nothing for anything but such a dictionary with these keys of these types, or for names
    // that are not printable ASCII; other keys are ignored.
    static std::optional<ZorvaneSharePreviewCacheEntry> decode(std::span<const std::uint8_t> bytes);

    bool operator==(const ZorvaneSharePreviewCacheEntry&) const = default;
};

}  // namespace kestrune
