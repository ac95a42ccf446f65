#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

// What the archive tab of one scene showed: the selected Live Photo and the kept archives, so
// that a reopened scene shows them again. Stored as "snapshot.json" by VessaBrowsingStore.
struct VessaBrowsingSnapshot {
    std::int64_t version = 1;
    // The photo library's local identifier of the selected Live Photo.
    std::optional<std::string> selectedAssetID;
    // File names of kept archives in the store's "Files" folder.
    std::optional<std::string> importedArchive;
    std::optional<std::string> exportedArchive;
    bool viewerPresented = false;
    bool viewerPlaying = false;

    bool operator==(const VessaBrowsingSnapshot&) const = default;

    // One compact JSON object; absent names are left out. Throws nlohmann's type_error for text
    // that is not UTF-8.
    std::string toJson() const;
    // Strict: "version" (an integer) and both flags must be present, names are text or
    // absent/null, and a wrong type fails. Keys it does not know are ignored. Any version is
    // decoded; the store decides which it accepts.
    static std::optional<VessaBrowsingSnapshot> fromJson(std::span<const std::uint8_t> bytes);
};

}  // namespace kestrune
