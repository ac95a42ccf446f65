#pragma once

#include "share-client/ZorvaneShareItem.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// How long the pager waits before it loads the current item's full media: a wait that a page
// change or a drag within it cancels, so paging quickly loads nothing in between.
struct ImmersiveMediaLoadDelay {
    static constexpr std::chrono::milliseconds withoutFlight{0};
    static constexpr std::chrono::milliseconds afterOpeningFlight{90};
    static constexpr std::chrono::milliseconds afterSnapBack{90};
    static constexpr std::chrono::milliseconds afterPageChange{120};
    static constexpr std::chrono::milliseconds afterCancelledDismiss{80};
};

// What the pager does after its list of items changed.
struct ImmersivePagerUpdate {
    int index = 0;
    // The index moved: the chrome reads the item at the bridge's index, so the bridge must follow.
    bool writeCurrentIndex = false;
    // The item shown or one beside it is another now: the pages show stale pictures until set again.
    bool reconfigurePages = false;
    // The item shown left the list: the item now current, handled as a page change without the
    // slide (zoom and media reset, the new item reported, its media loaded after the usual wait).
    std::optional<std::string> newCurrentItemID;

    bool operator==(const ImmersivePagerUpdate&) const = default;
};

// Which item of the list the pager shows.
struct ImmersivePagerIndex {
    // The position of `initialItemID`, else 0.
    static int initialIndex(const std::vector<ZorvaneShareItem>& items, const std::string& initialItemID);

    // The index a page by `direction` (+1 next, −1 previous) leads to; none for any other direction
    // and at the ends.
    static std::optional<int> pageTarget(int index, int direction, std::size_t count);

    // Where the pager stands after `before` became `after`. The item shown stays shown wherever it
    // moved; when it left, the item now at its position is shown (the new last one when it was at the
    // end). A pager that had no items yet opens on `initialItemID`, as it would have been made with
    // these. An empty list changes nothing.
    static ImmersivePagerUpdate update(const std::vector<ZorvaneShareItem>& before, int index,
                                          const std::vector<ZorvaneShareItem>& after,
                                          const std::string& initialItemID);
};

}  // namespace kestrune
