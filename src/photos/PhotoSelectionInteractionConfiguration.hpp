#pragma once

#include "photos/PhotoRangeSelection.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// What a grid hands drag-to-select: its items, its layout and its selection.
struct PhotoSelectionInteractionConfiguration {
    std::vector<std::string> orderedIDs;  // grid order: row by row, left to right
    bool enabled = false;                 // the grid is in selection mode
    int columns = 0;
    double cellWidth = 0;  // side of one square cell, points
    double spacing = 0;    // gap between cells, across and down
    // A band at the top of the visible area that counts as outside the grid (the host's top
    // inset counts instead when it is larger).
    double topExclusion = 0;
    // Empty cells before the first item; absent: as many as make the last row full.
    std::optional<std::ptrdiff_t> leadingPlaceholders;

    // The selection, read when a range begins.
    std::function<std::set<std::string>()> selected;
    // One write per change of the range: what to add to the selection and what to take out.
    std::function<void(const PhotoRangeSelection::Change&)> applySelection;
    // True when a range starts, false when it ends.
    std::function<void(bool)> onRangeActiveChanged;
};

}  // namespace kestrune
