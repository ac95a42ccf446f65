/*
 * Keeps decoded preview images in memory and empties them together with the preview caches on
 * disk. `images_` holds the pictures, `latestKey_` the one key stored per account and item, and
 * each class has a running byte total and count; all of these change together under `mutex_`. A
 * store drops the item's earlier revision, adds the new entry and trims its class by least recent
 * access, which each hit refreshes. The key helpers turn a thumbnail key into a sized one and
 * back, so a sized picture has its own entry but shares the thumbnail's bytes.
 */
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"

#include "media-cache/ZorvaneSharePreviewCacheRevision.hpp"
#include "share-client/ZorvaneSharePreviewFetch.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace kestrune {

namespace fs = std::filesystem;

// An empty `now` falls back to the real clock, because calling an empty std::function throws.
ZorvaneSharePreviewImages::ZorvaneSharePreviewImages(ZorvaneSharePreviewCache& disk, std::vector<fs::path> legacyFolders,
                                                     ZorvaneUnavailableSharePreviews& marks, DateSource now)
    : disk_(disk), legacyFolders_(std::move(legacyFolders)), marks_(marks),
      now_(now ? std::move(now) : DateSource(&Date::now)) {}

ZorvaneSharePreviewImages& ZorvaneSharePreviewImages::shared() {
    // Never deleted, so a worker still running while the process exits does not meet a destroyed
    // mutex or map.
    static auto* images = new ZorvaneSharePreviewImages(ZorvaneSharePreviewCache::shared(),
                                                        ZorvaneSharePreviewCache::legacySharedDirectories(),
                                                        ZorvaneUnavailableSharePreviews::shared());
    return *images;
}

std::uint64_t ZorvaneSharePreviewImages::cacheRevision() {
    return ZorvaneSharePreviewCacheRevision::current();
}

namespace {

constexpr std::string_view thumbnailPrefix = "thumbnail:";
constexpr std::string_view sizedPrefix = "thumbnail@";

// A sized thumbnail key's side and the thumbnail's item ("thumbnail:<id>"); nothing for any other key.
std::optional<std::pair<int, std::string>> sizedParts(const ZorvaneSharePreviewCacheKey& key) {
    // "thumbnail@96:a1" gives 96 and "thumbnail:a1". The search for the colon starts after the
    // prefix, and an id may hold further colons, since only the first one ends the side.
    const std::string_view item = key.itemID;
    if (!item.starts_with(sizedPrefix)) return std::nullopt;
    const std::size_t colon = item.find(':', sizedPrefix.size());
    if (colon == std::string_view::npos) return std::nullopt;
    int side = 0;
    const std::string_view digits = item.substr(sizedPrefix.size(), colon - sizedPrefix.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), side);
    // The whole text between "@" and ":" must be a number of at least 1: "96px", an empty side,
    // "0" and a value too large for int all make the key an ordinary one, which then counts as a
    // presentation image.
    if (error != std::errc() || end != digits.data() + digits.size() || side < 1) return std::nullopt;
    return std::pair{side, std::string(thumbnailPrefix) + std::string(item.substr(colon + 1))};
}

}  // namespace

bool ZorvaneSharePreviewImages::isThumbnail(const ZorvaneSharePreviewCacheKey& key) {
    return key.itemID.starts_with(thumbnailPrefix) || sizedParts(key).has_value();
}

ZorvaneSharePreviewCacheKey ZorvaneSharePreviewImages::sizedThumbnailKey(const ZorvaneSharePreviewCacheKey& thumbnail,
                                                                        int shortSide) {
    // The prefix is cut off by length without a check, so the caller must pass a plain thumbnail
    // key; an item shorter than the prefix makes substr throw.
    const std::string_view item = thumbnail.itemID;
    return {thumbnail.accountID,
            std::string(sizedPrefix) + std::to_string(shortSide) + ":" + std::string(item.substr(thumbnailPrefix.size())),
            thumbnail.revision};
}

int ZorvaneSharePreviewImages::shortSideOf(const ZorvaneSharePreviewCacheKey& key) {
    const auto sized = sizedParts(key);
    return sized ? sized->first : thumbnailShortSide;
}

ZorvaneSharePreviewCacheKey ZorvaneSharePreviewImages::bytesKey(const ZorvaneSharePreviewCacheKey& key) {
    const auto sized = sizedParts(key);
    return sized ? ZorvaneSharePreviewCacheKey{key.accountID, sized->second, key.revision} : key;
}

std::int64_t ZorvaneSharePreviewImages::cost(const QImage& image) {
    const std::int64_t height = std::max(image.height(), 1);
    // A null image still costs something: 0 × 0 is counted as 1 × 1 × 4 = 4 bytes.
    if (image.isNull()) return std::int64_t{std::max(image.width(), 1)} * height * 4;
    return std::int64_t{image.bytesPerLine()} * height;
}

// ---- The images ----

std::optional<QImage> ZorvaneSharePreviewImages::image(const ZorvaneSharePreviewCacheKey& key) {
    const Date now = now_();
    std::lock_guard lock(mutex_);
    const auto found = images_.find(key);
    if (found == images_.end()) return std::nullopt;
    // Age runs from the store, and a hit does not renew it; at exactly 2,592,000 seconds the image
    // is already gone.
    if (now.secondsSince1970 - found->second.createdAt.secondsSince1970 >= maxAge) {
        removeLocked(key);
        return std::nullopt;
    }
    found->second.accessed = ++access_;
    return found->second.image;
}

void ZorvaneSharePreviewImages::insert(const QImage& image, const ZorvaneSharePreviewCacheKey& key) {
    const bool thumbnail = isThumbnail(key);
    const Budget& budget = thumbnail ? thumbnailBudget : presentationBudget;
    const std::int64_t bytes = cost(image);
    if (bytes > budget.bytes) return;
    const Date now = now_();
    std::lock_guard lock(mutex_);
    const std::string index = indexKey(key);
    if (const auto latest = latestKey_.find(index); latest != latestKey_.end()) {
        // A copy, because removeLocked() erases the `latestKey_` entry that holds this key.
        const ZorvaneSharePreviewCacheKey previous = latest->second;
        removeLocked(previous);
    }
    // emplace() leaves an existing entry as it is, so the key must be absent here, or the totals
    // below would count an image that was not stored.
    removeLocked(key);
    images_.emplace(key, HotEntry{image, bytes, now, ++access_, thumbnail});
    latestKey_.insert_or_assign(index, key);
    (thumbnail ? thumbnailBytes_ : presentationBytes_) += bytes;
    ++(thumbnail ? thumbnailCount_ : presentationCount_);
    trimLocked(thumbnail, budget);
}

void ZorvaneSharePreviewImages::remove(const ZorvaneSharePreviewCacheKey& key) {
    std::lock_guard lock(mutex_);
    removeLocked(key);
}

void ZorvaneSharePreviewImages::removeLocked(const ZorvaneSharePreviewCacheKey& key) {
    const auto found = images_.find(key);
    if (found == images_.end()) return;
    // The entry's own cost and class are taken off the totals before the erase, which ends this
    // reference.
    const HotEntry& entry = found->second;
    (entry.thumbnail ? thumbnailBytes_ : presentationBytes_) -= entry.cost;
    --(entry.thumbnail ? thumbnailCount_ : presentationCount_);
    images_.erase(found);
    // The key is read again after the erase, so callers must not pass a reference to a key inside
    // `images_`. The index entry goes only if it still names this very revision.
    const auto latest = latestKey_.find(indexKey(key));
    if (latest != latestKey_.end() && latest->second == key) latestKey_.erase(latest);
}

void ZorvaneSharePreviewImages::trimLocked(bool thumbnails, const Budget& budget) {
    std::int64_t bytes = thumbnails ? thumbnailBytes_ : presentationBytes_;
    std::int64_t count = thumbnails ? thumbnailCount_ : presentationCount_;
    // Trimming starts above the full budget but goes down to 90 %, so the next few stores need no
    // sort: the 97th presentation image brings the count down to 96 - 9 = 87.
    if (bytes <= budget.bytes && count <= budget.count) return;
    std::vector<std::pair<std::uint64_t, ZorvaneSharePreviewCacheKey>> candidates;
    for (const auto& [key, entry] : images_) {
        if (entry.thumbnail == thumbnails) candidates.emplace_back(entry.accessed, key);
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    for (const auto& [accessed, key] : candidates) {
        if (bytes <= budget.targetBytes() && count <= budget.targetCount()) break;
        bytes -= images_.at(key).cost;
        --count;
        removeLocked(key);
    }
}

void ZorvaneSharePreviewImages::removeAll(bool includingThumbnails) {
    std::lock_guard lock(mutex_);
    if (includingThumbnails) {
        images_.clear();
        latestKey_.clear();
        thumbnailBytes_ = presentationBytes_ = thumbnailCount_ = presentationCount_ = 0;
        return;
    }
    // Keys are collected first, since removeLocked() erases from the map this loop walks.
    std::vector<ZorvaneSharePreviewCacheKey> presentation;
    for (const auto& [key, entry] : images_) {
        if (!entry.thumbnail) presentation.push_back(key);
    }
    for (const auto& key : presentation) removeLocked(key);
}

void ZorvaneSharePreviewImages::handleMemoryWarning() {
    removeAll(true);
    disk_.removeAllFromMemory();
}

void ZorvaneSharePreviewImages::handleEnteredBackground() {
    removeAll(false);
    disk_.removeAllFromMemory();
}

// ---- The preview caches as a whole ----

void ZorvaneSharePreviewImages::clearPreviewCaches() {
    // Raised before anything is emptied: a load finishing in between would otherwise still count
    // as current and put its image back.
    ZorvaneSharePreviewCacheRevision::raise();
    removeAll(true);
    marks_.clear();
    disk_.clear();
    // remove_all takes a link in the folder's place away itself, never what it points to.
    for (const fs::path& folder : legacyFolders_) {
        std::error_code error;
        // Only a folder known to be absent is skipped. If its status cannot be read, remove_all is
        // still tried, and its error is thrown, leaving the folders after it untouched.
        if (fs::symlink_status(folder, error).type() == fs::file_type::not_found) continue;
        fs::remove_all(folder);
    }
}

std::int64_t ZorvaneSharePreviewImages::previewCacheByteCount() {
    std::int64_t legacy = 0;
    std::error_code error;
    // A link in the folder's place is not followed: that is not the folder this cache made.
    for (const fs::path& folder : legacyFolders_) {
        error.clear();
        if (fs::symlink_status(folder, error).type() != fs::file_type::directory) continue;
        // Counts direct entries only. An error while listing ends this folder's loop, and the
        // sizes added so far stay in the sum.
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            std::error_code sizeError;
            const auto size = entry->file_size(sizeError);
            if (!sizeError) legacy += static_cast<std::int64_t>(size);
        }
    }
    return disk_.measuredSize() + legacy;
}

// ---- Figures ----

std::int64_t ZorvaneSharePreviewImages::thumbnailBytes() const {
    // Each figure takes the lock by itself, so two figures read in a row may have a store or
    // removal between them.
    std::lock_guard lock(mutex_);
    return thumbnailBytes_;
}

std::int64_t ZorvaneSharePreviewImages::presentationBytes() const {
    std::lock_guard lock(mutex_);
    return presentationBytes_;
}

std::int64_t ZorvaneSharePreviewImages::thumbnailCount() const {
    std::lock_guard lock(mutex_);
    return thumbnailCount_;
}

std::int64_t ZorvaneSharePreviewImages::presentationCount() const {
    std::lock_guard lock(mutex_);
    return presentationCount_;
}

std::uint64_t ZorvaneSharePreviewImages::accessCount() const {
    std::lock_guard lock(mutex_);
    return access_;
}

}  // namespace kestrune
