#pragma once

#include "share-client/ZorvaneShareItem.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// The decisions of the sharing model that need no server and no thread: which item may stand for
// a space, how many items a space shows, and whether favourites kept on the device are sent up.

// A folder never; otherwise an item with a preview, an image, a video or a Vessa archive.
bool isCoverCandidate(const ZorvaneShareItem& item);
// The time an item sorts by, in milliseconds since 1970: capture time, else modification time,
// else creation time (seconds, scaled and saturated at the ends of the range), else 0.
std::int64_t coverSortTime(const ZorvaneShareItem& item);
// The newest cover candidate; among equal times the one listed first.
std::optional<ZorvaneShareItem> fallbackCoverItem(const std::vector<ZorvaneShareItem>& items);
// The items of a listing that are not folders.
int nonFolderItemCount(const std::vector<ZorvaneShareItem>& items);

// What a favourites load does with favourites stored on the device by an earlier version.
struct FavoritesMigrationPlan {
    // The account to record as the owner of the stored ids, when none is recorded yet.
    std::optional<std::string> targetToStore;
    bool migrate = false;
};
// `migrated` is the account's finished-migration flag, `storedTarget` the recorded owner of the
// stored ids, `local` the stored ids themselves.
FavoritesMigrationPlan planFavoritesMigration(const std::string& accountID, bool migrated,
                                              const std::optional<std::string>& storedTarget,
                                              const std::set<std::string>& local);

// Ids the server can take as one path segment; any other is skipped like an unknown item.
bool isSendableItemID(const std::string& id);

}  // namespace kestrune
