#pragma once

#include "restoration/CollectionRoute.hpp"
#include "restoration/RestorationSection.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// The restorable state of one window for one account: section, collections path, photo grid
// choices, grid positions, viewed items, unsaved input and the map region. A value-initialised
// snapshot is the default one (no account, Photos).
struct SceneSnapshot {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr double defaultPhotoColumns = 5;
    static constexpr double minPhotoColumns = 2;
    static constexpr double maxPhotoColumns = 10;
    static constexpr std::size_t maxCollectionPathLength = 8;

    std::int64_t version = currentVersion;
    std::string accountID;  // empty in a window's root snapshot and while no account is active
    RestorationSection section = RestorationSection::photos;
    std::vector<CollectionRoute> collectionPath;  // outermost level first
    std::string photoSort = "capture";
    std::string photoFilter = "all";
    double photoColumns = defaultPhotoColumns;
    std::map<std::string, std::string> gridAnchors;  // grid key → item at the top
    std::map<std::string, std::string> viewedItems;  // grid key → item open in the viewer
    std::map<std::string, std::string> drafts;       // draft key → unsaved input
    // Centre latitude, centre longitude, latitude span, longitude span, in degrees.
    std::optional<std::vector<double>> mapRegion;

    // Numbers compare numerically, so a NaN never equals itself.
    bool operator==(const SceneSnapshot&) const = default;

    // The default snapshot of an account and section.
    static SceneSnapshot initial(std::string accountID, RestorationSection section);

    // Compact JSON with the members in field order; mapRegion left out when absent. Throws
    // std::invalid_argument for a column count or map-region number that is not finite (JSON has
    // no such numbers), and the JSON library's error for text that is not UTF-8.
    std::string encoded() const;
    // Strict decoding: every member but mapRegion is required and must have its type; members in
    // any order, unknown members ignored. Nothing is checked or clamped beyond that. Throws
    // std::invalid_argument or the JSON library's error.
    static SceneSnapshot decode(std::span<const std::uint8_t> bytes);

    // What a loaded column count becomes: 5 when not finite, else held to 2 … 10.
    static double clampedPhotoColumns(double columns);
};

}  // namespace kestrune
