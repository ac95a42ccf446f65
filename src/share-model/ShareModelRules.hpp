#pragma once

#include "share-client/ZorvaneShareItem.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <cstdint>
#include <exception>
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

// The first space with this id, if any.
std::optional<ZorvaneShareSpace> findSpace(const std::vector<ZorvaneShareSpace>& spaces,
                                           const std::optional<std::string>& id);
// Whether `item` may become the cover of `space`: a gallery, album or photos space (any letter
// case) that the account may change, and an image, video or Vessa archive that is no folder.
bool canSetCover(const ZorvaneShareSpace& space, const ZorvaneShareItem& item);
// Whether an item may be copied into the space `destinationID`: some space with that id that
// the account may change.
bool canCopyInto(const std::vector<ZorvaneShareSpace>& spaces, const ZorvaneShareItem& item,
                 const std::string& destinationID);
// Why a delete may not start, or nothing when it may.
std::optional<std::string> deleteRefusal(std::size_t fileCount, const std::optional<std::string>& selectedSpaceID,
                                         const std::optional<ZorvaneShareSpace>& selectedSpace, bool busy);
// The texts of a delete of `count` files.
std::string deleteStartStatus(std::size_t count);
std::string deleteStepStatus(std::size_t done, std::size_t count);
std::string deleteSummaryStatus(std::size_t deleted, std::size_t count, bool failed);
// At most the first eight failure texts, one per line.
std::string failureSummary(const std::vector<std::string>& failures);

// The text a user reads for an error: the sharing errors' own sentence, for a request that got no
// answer in time kRequestTimedOutText, else the error's message.
std::string shareErrorText(const std::exception_ptr& error);
inline constexpr const char* kRequestTimedOutText = "The request timed out.";
// Whether `error` is a request that got no answer in time.
bool isRequestTimeOut(const std::exception_ptr& error);

// Ids the server can take as one path segment; any other is skipped like an unknown item.
bool isSendableItemID(const std::string& id);

}  // namespace kestrune
