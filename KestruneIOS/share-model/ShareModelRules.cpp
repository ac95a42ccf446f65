/*
 * Pure decisions over listed items and stored favourites, with no state kept between calls. The
 * cover choice filters items by candidacy, gives each a millisecond time and keeps the newest; the
 * favourites plan only reports what to record and whether to migrate, leaving both to the caller.
 */
#include "share-model/ShareModelRules.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace kestrune {

namespace {

std::string lowercased(std::string text) {
    // Taking unsigned char matters: std::tolower is undefined for negative values, which bytes of
    // non-ASCII names can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size check comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isFolder(const ZorvaneShareItem& item) { return item.kind == "folder"; }

}  // namespace

bool isCoverCandidate(const ZorvaneShareItem& item) {
    if (isFolder(item)) return false;
    return item.previewURL.has_value() || item.isImage() || item.isVideo() ||
           endsWith(lowercased(item.displayName()), ".vessa");
}

std::int64_t coverSortTime(const ZorvaneShareItem& item) {
    if (item.captureTime) return *item.captureTime;
    if (item.browserMtime) return *item.browserMtime;
    if (item.createdAt) {
        // The largest number of seconds that can be scaled without overflow, 9223372036854775; one
        // more would pass the 64-bit maximum once multiplied by 1000.
        constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
        if (*item.createdAt > limit) return std::numeric_limits<std::int64_t>::max();
        if (*item.createdAt < -limit) return std::numeric_limits<std::int64_t>::min();
        return *item.createdAt * 1000;
    }
    return 0;
}

std::optional<ZorvaneShareItem> fallbackCoverItem(const std::vector<ZorvaneShareItem>& items) {
    std::optional<ZorvaneShareItem> best;
    // Means nothing until best is set, so a first candidate dated before 1970, with a negative
    // time, is still taken.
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
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& item) { return !isFolder(item); }));
}

FavoritesMigrationPlan planFavoritesMigration(const std::string& accountID, bool migrated,
                                              const std::optional<std::string>& storedTarget,
                                              const std::set<std::string>& local) {
    FavoritesMigrationPlan plan;
    std::optional<std::string> target = storedTarget;
    // With nothing recorded and ids present, the current account claims them: for "u1" the plan
    // stores "u1" and migrates unless already migrated. If "u2" is recorded, "u1" stores nothing
    // and does not migrate.
    if (!target && !local.empty()) {
        plan.targetToStore = accountID;
        target = accountID;
    }
    plan.migrate = !migrated && target && *target == accountID;
    return plan;
}

// As a URL path segment "." and ".." mean the current and parent level, so such an id would
// address another path.
bool isSendableItemID(const std::string& id) { return !id.empty() && id != "." && id != ".."; }

}  // namespace kestrune
