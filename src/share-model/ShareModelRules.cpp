/*
 * Decides what may be done with share items and spaces from the values passed in, and builds the
 * status and error texts a user reads. The functions keep no state of their own, so none depends
 * on an earlier call. Choosing a fallback cover filters with isCoverCandidate and ranks with
 * coverSortTime, and wording an error asks isRequestTimeOut whether a transport error gets the
 * fixed sentence. Lookups hand back copies, so a result stays valid when the list passed in
 * changes.
 */
#include "share-model/ShareModelRules.hpp"

#include "platform/net/HttpTransportError.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace kestrune {

namespace {

std::string lowercased(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, and a plain char may be negative for bytes of non-ASCII names.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first: without it the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool isCoverCandidate(const ZorvaneShareItem& item) {
    if (item.isFolder()) return false;
    return item.previewURL.has_value() || item.isImage() || item.isVideo() ||
           endsWith(lowercased(item.displayName()), ".vessa");
}

std::int64_t coverSortTime(const ZorvaneShareItem& item) {
    if (item.captureTime) return *item.captureTime;
    if (item.browserMtime) return *item.browserMtime;
    if (item.createdAt) {
        // The range is tested before multiplying because signed overflow is undefined. The limit
        // is 9223372036854775, so 1700000000 s becomes 1700000000000 ms, while 9223372036854776 s
        // yields the largest value instead.
        constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
        if (*item.createdAt > limit) return std::numeric_limits<std::int64_t>::max();
        if (*item.createdAt < -limit) return std::numeric_limits<std::int64_t>::min();
        return *item.createdAt * 1000;
    }
    return 0;
}

std::optional<ZorvaneShareItem> fallbackCoverItem(const std::vector<ZorvaneShareItem>& items) {
    std::optional<ZorvaneShareItem> best;
    // Only a placeholder: the first candidate is taken through the !best test, even when its time
    // is 0 or negative.
    std::int64_t bestTime = 0;
    for (const ZorvaneShareItem& item : items) {
        if (!isCoverCandidate(item)) continue;
        const std::int64_t time = coverSortTime(item);
        // Strictly newer only: the first of equal times stays, as a stable sort would keep it.
        if (!best || time > bestTime) {
            best = item;
            bestTime = time;
        }
    }
    return best;
}

int nonFolderItemCount(const std::vector<ZorvaneShareItem>& items) {
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& item) { return !item.isFolder(); }));
}

FavoritesMigrationPlan planFavoritesMigration(const std::string& accountID, bool migrated,
                                              const std::optional<std::string>& storedTarget,
                                              const std::set<std::string>& local) {
    FavoritesMigrationPlan plan;
    // Works on a copy so that an owner chosen below counts in the same call. With nothing
    // recorded, local ids present and account "A" not yet migrated, the plan stores "A" and
    // migrates; with "B" recorded it does neither.
    std::optional<std::string> target = storedTarget;
    if (!target && !local.empty()) {
        plan.targetToStore = accountID;
        target = accountID;
    }
    plan.migrate = !migrated && target && *target == accountID;
    return plan;
}

std::optional<ZorvaneShareSpace> findSpace(const std::vector<ZorvaneShareSpace>& spaces,
                                           const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    const auto found = std::find_if(spaces.begin(), spaces.end(), [&](const auto& space) { return space.id == *id; });
    if (found == spaces.end()) return std::nullopt;
    return *found;
}

bool canSetCover(const ZorvaneShareSpace& space, const ZorvaneShareItem& item) {
    if (!space.isSharedAlbum() || !space.canEdit() || item.isFolder()) return false;
    // Stricter than isCoverCandidate: a preview alone is not enough here.
    return item.isImage() || item.isVideo() || endsWith(lowercased(item.displayName()), ".vessa");
}

bool canCopyInto(const std::vector<ZorvaneShareSpace>& spaces, const ZorvaneShareItem& item,
                 const std::string& destinationID) {
    if (item.isFolder()) return false;
    // An unknown destination or an empty list gives false, since no element matches.
    return std::any_of(spaces.begin(), spaces.end(),
                       [&](const auto& space) { return space.id == destinationID && space.canEdit(); });
}

std::optional<std::string> deleteRefusal(std::size_t fileCount, const std::optional<std::string>& selectedSpaceID,
                                         const std::optional<ZorvaneShareSpace>& selectedSpace, bool busy) {
    // The order of the checks picks the text when several apply. An id whose space was not found
    // passes the second check and gets the permission text.
    if (fileCount == 0) return "No file was selected for deletion.";
    if (!selectedSpaceID) return "No Share album is currently selected.";
    if (!selectedSpace || !selectedSpace->canEdit()) {
        return "Editor or Owner permission is required to delete Share items.";
    }
    if (busy) return "Another Share operation is still running. Try Delete again when it finishes.";
    return std::nullopt;
}

std::string deleteStartStatus(std::size_t count) {
    return count == 1 ? "Deleting item…" : "Deleting " + std::to_string(count) + " items…";
}

std::string deleteStepStatus(std::size_t done, std::size_t count) {
    return "Deleting " + std::to_string(done) + "/" + std::to_string(count) + "…";
}

std::string deleteSummaryStatus(std::size_t deleted, std::size_t count, bool failed) {
    // The total appears only after a failure: 2 of 5 gives "Removed 2/5 item(s).", whereas a clean
    // run names just the number deleted.
    if (failed) return "Removed " + std::to_string(deleted) + "/" + std::to_string(count) + " item(s).";
    return deleted == 1 ? "Item removed from Share." : "Removed " + std::to_string(deleted) + " items from Share.";
}

std::string failureSummary(const std::vector<std::string>& failures) {
    std::string text;
    for (std::size_t i = 0; i < failures.size() && i < 8; ++i) {
        // The break goes before each line but the first, so the text never gains a trailing one;
        // no failures give an empty text.
        if (i > 0) text += '\n';
        text += failures[i];
    }
    return text;
}

// "." and ".." are dot segments, which URL normalization resolves away, so the request could end
// up at a different path.
bool isSendableItemID(const std::string& id) { return !id.empty() && id != "." && id != ".."; }

std::string shareErrorText(const std::exception_ptr& error) {
    try {
        // The pointer must not be null, as std::rethrow_exception requires. Handlers are tried
        // from top to bottom, so the specific types have to stay ahead of std::exception.
        std::rethrow_exception(error);
    } catch (const ZorvaneShareError& failure) {
        return failure.errorDescription();
    } catch (const HttpTransportError& failure) {
        // The address and the wait in milliseconds tell a user nothing.
        if (isRequestTimeOut(error)) return kRequestTimedOutText;
        return failure.what();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

bool isRequestTimeOut(const std::exception_ptr& error) {
    // Null means no error and so no timeout; it must be caught before the rethrow below.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpTransportError& failure) {
        return failure.kind() == HttpTransportError::Kind::timedOut;
    } catch (...) {
        return false;
    }
}

}  // namespace kestrune
