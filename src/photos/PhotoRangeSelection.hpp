#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrune {

// One drag-selection range over a grid's items: from the item where the drag began (the anchor)
// to the item under the finger. Every call reports only what changed, so a caller that applies
// each change keeps the range's items in the range's state and every other item as it was.
class PhotoRangeSelection {
public:
    // A closed range of indices.
    struct Interval {
        std::size_t lower = 0;
        std::size_t upper = 0;
        bool operator==(const Interval&) const = default;
    };
    // What turns the current selection into the new one.
    struct Change {
        std::set<std::string> toSelect;
        std::set<std::string> toDeselect;
        bool empty() const { return toSelect.empty() && toDeselect.empty(); }
        // Applies the change to `selection` in place (a drag writes every frame, and a selection can
        // hold a whole library); whether anything changed.
        bool applyTo(std::set<std::string>& selection) const;
        bool operator==(const Change&) const = default;
    };

    PhotoRangeSelection() = default;
    explicit PhotoRangeSelection(std::vector<std::string> orderedIDs);

    // Starts a range at `itemID` over the current `selection`: it deselects when the item is
    // selected, else selects. Clears any previous range first. False, and no range, when the item
    // is not listed or the list repeats an id (a range over a repeated id has no single place).
    bool begin(const std::string& itemID, const std::set<std::string>& selection);
    // Moves the range's far end to `index`. Visits only the indices that enter or leave the range.
    Change extend(std::ptrdiff_t index);
    // Drops the running range (anchor, covered indices, baseline); the items stay.
    void end();

    const std::vector<std::string>& orderedIDs() const { return orderedIDs_; }
    // False when the list repeats an id, so no range can begin.
    bool idsAreUnique() const { return indices_.size() == orderedIDs_.size(); }
    std::optional<std::size_t> anchor() const { return anchor_; }
    std::optional<Interval> interval() const { return interval_; }
    bool selects() const { return selects_; }

private:
    void visit(std::size_t first, std::size_t last, bool entering, Change& change) const;

    std::vector<std::string> orderedIDs_;
    std::unordered_map<std::string, std::size_t> indices_;  // first position of each id
    std::unordered_set<std::string> baseline_;
    std::optional<std::size_t> anchor_;
    bool selects_ = true;
    std::optional<Interval> interval_;
};

}  // namespace kestrune
