/*
 * Selects or deselects a run of items between an anchor and a moving index. A call to begin fixes
 * the anchor, the action and a copy of the selection; each extend then returns only what differs
 * from the previous interval. Items leaving the interval go back to their state in that copy, so
 * the caller must apply every change, in order, for its selection to keep up.
 */
#include "photos/PhotoRangeSelection.hpp"

#include <algorithm>

namespace kestrune {

bool PhotoRangeSelection::Change::applyTo(std::set<std::string>& selection) const {
    bool changed = false;
    // The erase stands before the `||`, so it runs even when a change was already seen.
    for (const auto& id : toDeselect) changed = selection.erase(id) > 0 || changed;
    for (const auto& id : toSelect) changed = selection.insert(id).second || changed;
    return changed;
}

PhotoRangeSelection::PhotoRangeSelection(std::vector<std::string> orderedIDs)
    : orderedIDs_(std::move(orderedIDs)) {
    indices_.reserve(orderedIDs_.size());
    // For a repeated id the first index stays, which leaves the map smaller than the list.
    for (std::size_t i = 0; i < orderedIDs_.size(); ++i) indices_.try_emplace(orderedIDs_[i], i);
}

bool PhotoRangeSelection::begin(const std::string& itemID, const std::set<std::string>& selection) {
    end();
    if (indices_.empty() || !idsAreUnique()) return false;
    const auto found = indices_.find(itemID);
    if (found == indices_.end()) return false;
    anchor_ = found->second;
    baseline_.insert(selection.begin(), selection.end());
    // The anchor item decides the action for the whole run: starting on a selected item deselects.
    selects_ = !selection.contains(itemID);
    return true;
}

void PhotoRangeSelection::end() {
    anchor_.reset();
    interval_.reset();
    baseline_.clear();
}

void PhotoRangeSelection::visit(std::size_t first, std::size_t last, bool entering, Change& change) const {
    for (std::size_t i = first; i <= last; ++i) {
        const std::string& id = orderedIDs_[i];
        const bool inBaseline = baseline_.contains(id);
        // An item whose baseline state already matches the action never changes.
        if (inBaseline == selects_) continue;
        const bool select = entering ? selects_ : inBaseline;
        (select ? change.toSelect : change.toDeselect).insert(id);
    }
}

PhotoRangeSelection::Change PhotoRangeSelection::extend(std::ptrdiff_t index) {
    Change change;
    // An index outside the list keeps the last interval, so the next valid one is compared with
    // that.
    if (!anchor_ || index < 0 || static_cast<std::size_t>(index) >= orderedIDs_.size()) return change;
    const auto i = static_cast<std::size_t>(index);
    const Interval next{std::min(i, *anchor_), std::max(i, *anchor_)};
    // Without an interval yet this is never equal, so extending to the anchor itself still reports
    // that item.
    if (interval_ == next) return change;

    if (!interval_) {
        visit(next.lower, next.upper, true, change);
    } else {
        // Both intervals hold the anchor, so a reversal past it is the same four differences.
        const Interval old = *interval_;
        // Anchor 5, old 5 to 8, next 3 to 5: 6 to 8 leave, 3 to 4 enter, and 5 is not visited.
        // Each subtraction of 1 follows a test that proves the bound above 0, so it cannot wrap.
        if (old.lower < next.lower) visit(old.lower, std::min(next.lower - 1, old.upper), false, change);
        if (next.upper < old.upper) visit(std::max(old.lower, next.upper + 1), old.upper, false, change);
        if (next.lower < old.lower) visit(next.lower, std::min(old.lower - 1, next.upper), true, change);
        if (old.upper < next.upper) visit(std::max(next.lower, old.upper + 1), next.upper, true, change);
    }
    interval_ = next;
    return change;
}

}  // namespace kestrune
