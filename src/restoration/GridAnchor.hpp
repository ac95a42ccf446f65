#pragma once

#include "restoration/SceneSnapshot.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The arithmetic behind a grid that remembers the item at its top: which item a scroll offset
// shows there, and where a newly shown grid goes back to. Found from the offset alone, never from
// measured cells, so it can run on every geometry change.
struct GridAnchor {
    // How a grid lays out its cells.
    struct Layout {
        int columns = 1;
        // Top of one row to the top of the next; absent: square cells 1 apart across the width.
        std::optional<double> rowHeight;
        // Cells before the first item.
        int placeholders = 0;
    };

    // Where a shown grid scrolls to.
    struct RestoreTarget {
        enum class Edge { top, bottom };
        std::string itemID;
        // top for the saved anchor, bottom for the last item of a grid that starts at its end.
        Edge edge = Edge::top;

        bool operator==(const RestoreTarget&) const = default;
    };

    static double rowPitch(const Layout& layout, double containerWidth);

    // The index of the item at the top for a vertical content offset and top inset; absent for no
    // items, no columns, or a pitch or offset that is not a positive finite number. An offset
    // above the content gives the first item, one below it the last.
    static std::optional<std::size_t> visibleAnchorIndex(std::size_t itemCount, const Layout& layout,
                                                         double containerWidth, double contentOffsetY,
                                                         double contentInsetTop);
    static std::optional<std::string> visibleAnchor(const std::vector<std::string>& itemIDs, const Layout& layout,
                                                    double containerWidth, double contentOffsetY, double contentInsetTop);

    // Whether the window's snapshot belongs to the grid's account, so the grid may restore from
    // it. No account never matches, not even the empty account of a signed-out window.
    static bool belongsToAccount(const SceneSnapshot& snapshot, const std::optional<std::string>& accountID);

    // The saved anchor under `key` while it is among the items; else the last item when the grid
    // starts at its end; else none (the grid stays where it is).
    static std::optional<RestoreTarget> restoreTarget(const SceneSnapshot& snapshot, const std::string& key,
                                                      const std::vector<std::string>& itemIDs, bool defaultToEnd);
};

}  // namespace kestrune
