/*
 * Works out which item is at the top of a scrolled grid, and which item a grid should scroll to
 * when shown again. The scroll offset divided by the row pitch gives a row, and the row gives an
 * item index once placeholder cells are taken off. Nothing is kept between calls; the saved
 * anchors come from the snapshot passed in.
 */
#include "restoration/GridAnchor.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

double GridAnchor::rowPitch(const Layout& layout, double containerWidth) {
    if (layout.rowHeight) return *layout.rowHeight;
    const double gaps = std::max(layout.columns - 1, 0);
    const double divisor = layout.columns > 1 ? layout.columns : 1;
    // The 1 added back is the gap under the row. A width of 302 with 3 columns has 2 gaps, so
    // cells are (302 - 2) / 3 = 100 and the pitch is 101.
    return (containerWidth - gaps) / divisor + 1;
}

std::optional<std::size_t> GridAnchor::visibleAnchorIndex(std::size_t itemCount, const Layout& layout,
                                                             double containerWidth, double contentOffsetY,
                                                             double contentInsetTop) {
    const double pitch = rowPitch(layout, containerWidth);
    const double offset = contentOffsetY + contentInsetTop;
    // Past this point the division is defined and itemCount - 1 cannot wrap below zero.
    if (itemCount == 0 || layout.columns < 1 || !std::isfinite(pitch) || !(pitch > 0) || !std::isfinite(offset)) {
        return std::nullopt;
    }
    // Clamped in floating point first: a huge offset over a tiny pitch does not fit an integer.
    const double row = std::clamp(std::floor(offset / pitch), 0.0, static_cast<double>(itemCount));
    // With pitch 101, offset 250, 3 columns and 1 placeholder, the row is 2 and the index 2 * 3 -
    // 1 = 5. Row 0 would give -1, which the last clamp turns into 0.
    const double index = row * layout.columns - layout.placeholders;
    return static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(itemCount - 1)));
}

std::optional<std::string> GridAnchor::visibleAnchor(const std::vector<std::string>& itemIDs, const Layout& layout,
                                                        double containerWidth, double contentOffsetY,
                                                        double contentInsetTop) {
    const auto index = visibleAnchorIndex(itemIDs.size(), layout, containerWidth, contentOffsetY, contentInsetTop);
    if (!index) return std::nullopt;
    return itemIDs[*index];
}

bool GridAnchor::belongsToAccount(const SceneSnapshot& snapshot, const std::optional<std::string>& accountID) {
    return accountID && !accountID->empty() && *accountID == snapshot.accountID;
}

std::optional<GridAnchor::RestoreTarget> GridAnchor::restoreTarget(const SceneSnapshot& snapshot,
                                                                         const std::string& key,
                                                                         const std::vector<std::string>& itemIDs,
                                                                         bool defaultToEnd) {
    if (const auto saved = snapshot.gridAnchors.find(key); saved != snapshot.gridAnchors.end()) {
        // An anchor whose item is gone falls through to the default below instead of naming an
        // item the grid cannot find.
        if (std::find(itemIDs.begin(), itemIDs.end(), saved->second) != itemIDs.end()) {
            return RestoreTarget{saved->second, RestoreTarget::Edge::top};
        }
    }
    if (defaultToEnd && !itemIDs.empty()) return RestoreTarget{itemIDs.back(), RestoreTarget::Edge::bottom};
    return std::nullopt;
}

}  // namespace kestrune
