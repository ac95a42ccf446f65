#pragma once

#include "media-cache/ZorvaneSharePreviewCache.hpp"
#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "media-cache/ZorvaneSharePreviewSession.hpp"
#include "media-cache/ui/ZorvaneSharePreviewSource.hpp"
#include "platform/time/Date.hpp"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

class ZorvaneUnavailableSharePreviews;

// Decoded preview images of remote library items, kept in memory so that grids and viewers can
// draw what was decoded before, and the loader that fills them from the preview disk cache or the
// server. Two classes with budgets of their own: thumbnails (keys under "thumbnail:", and the
// sized thumbnails of sizedThumbnailKey()) and presentation images (every other key). One image
// per account, item and class; an image is gone 30 days after it was stored.
//
// Views probe on the main thread while workers load and store, so one mutex guards the images; it
// is never held across a decode, a fetch or a callback. load() blocks and runs on workers only.
class ZorvaneSharePreviewImages {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Yields a preview's bytes; called on a worker.
    using Fetch = std::function<Bytes()>;
    using DateSource = std::function<Date()>;

    struct Budget {
        std::int64_t bytes = 0;
        std::int64_t count = 0;
        // What a trim brings the class down to: 90 % of each budget.
        std::int64_t targetBytes() const { return bytes - bytes / 10; }
        std::int64_t targetCount() const { return count - count / 10; }
    };
    static constexpr Budget thumbnailBudget{134'217'728, 1500};
    static constexpr Budget presentationBudget{67'108'864, 96};
    static constexpr double maxAge = 2'592'000;

    // Decoded sizes: thumbnails get a shorter side of 320 (never more than 4096 on the longer side,
    // so a hostile strip cannot decode whole), other previews at most 768 on the longer side.
    static constexpr int thumbnailShortSide = 320;
    static constexpr int thumbnailLongSideCap = 4096;
    static constexpr int presentationPixelSize = 768;
    // No picture whose declared 32-bit bitmap is larger is decoded or kept (Qt's allocation limit).
    static constexpr int allocationLimitMiB = 128;
    static constexpr const char* undecodableMessage = "presentation preview is not a decodable image";

    // `disk` and `marks` must outlive this; `legacyFolders` are where earlier versions kept theirs.
    ZorvaneSharePreviewImages(ZorvaneSharePreviewCache& disk, std::vector<std::filesystem::path> legacyFolders,
                              ZorvaneUnavailableSharePreviews& marks, DateSource now = &Date::now);
    ZorvaneSharePreviewImages(const ZorvaneSharePreviewImages&) = delete;
    ZorvaneSharePreviewImages& operator=(const ZorvaneSharePreviewImages&) = delete;

    // The process-wide images over the shared disk cache, created on first use.
    static ZorvaneSharePreviewImages& shared();
    // The process-wide preview cache revision that every preview session carries.
    static std::uint64_t cacheRevision();

    // ---- The images ----
    // The image, unless absent or 30 days old (then it is forgotten); a hit counts as an access.
    std::optional<QImage> image(const ZorvaneSharePreviewCacheKey& key);
    // Stores the image, replacing any other revision of the same account, item and class, then
    // trims the class. An image larger than its class's byte budget is not stored, and an older
    // revision stays.
    void insert(const QImage& image, const ZorvaneSharePreviewCacheKey& key);
    void remove(const ZorvaneSharePreviewCacheKey& key);
    // Everything, or only the presentation images.
    void removeAll(bool includingThumbnails);

    // The system is short of memory: every image goes, and the disk cache's memory tier too.
    void handleMemoryWarning();
    // The application went to the background: presentation images go, and the disk cache's
    // memory tier too.
    void handleEnteredBackground();

    // ---- The preview caches as a whole ----
    // Raises the revision, empties the images and the unavailable-preview marks, clears the disk
    // cache, then removes the legacy folder. Throws the disk cache's or the removal's error after
    // the first three steps have been done.
    void clearPreviewCaches();
    // Bytes the preview caches hold on disk: the disk cache's measured size plus the legacy
    // folder's entries (0 when it cannot be listed). Never fails.
    std::int64_t previewCacheByteCount();

    // ---- Loading ----
    // The key's image: from memory, else (cached) from the disk cache, whose one loader run for
    // concurrent misses is loadValidatedData(), else (uncached) straight from `fetch`; a sized
    // thumbnail is decoded from its thumbnail's bytes. Throws
    // CancellationError when the key is not the session's account, the session ends, or the
    // calling task is cancelled; ZorvaneShareError::invalidResponse when the bytes do not decode
    // (stored bytes are dropped and fetched once more first); and fetch's or the disk cache's
    // errors unchanged. Blocks: call it on a worker, never on the main thread.
    // The disk cache's loader may outlive the call (it goes on for other callers), so it shares
    // the model's source and its own copy of `fetch`.
    QImage load(const ZorvaneSharePreviewCacheKey& key, const ZorvaneSharePreviewSession& session,
                const std::shared_ptr<const ZorvaneSharePreviewSource>& shareViewModel, bool cached,
                const Fetch& fetch);
    // The disk cache's loader: checks the session, fetches, refuses bytes that do not parse as an
    // image, checks the session again.
    static Bytes loadValidatedData(const ZorvaneSharePreviewSession& session,
                                   const ZorvaneSharePreviewSource& shareViewModel, const Fetch& fetch);

    // The picture downsampled at decode time to `maxPixelSize` on the longer side (never enlarged),
    // with its orientation applied; without a size, to a shorter side of `shortSide`. A null image
    // when the bytes do not decode or declare a picture beyond the allocation limit. Any thread.
    static QImage decodePreviewImage(std::span<const std::uint8_t> bytes, std::optional<int> maxPixelSize,
                                     int shortSide = thumbnailShortSide);
    // Decodes on the application's four decoding threads (ZorvaneSharePreviewViewLoads) and waits.
    // A decode once started runs to its end even when the caller is cancelled; CancellationError
    // when the application has ended its decoding threads.
    static QImage decodeOnPool(std::span<const std::uint8_t> bytes, std::optional<int> maxPixelSize,
                               int shortSide = thumbnailShortSide);
    // Whether the bytes parse as a picture within the allocation limit; decodes no pixels.
    static bool isDecodablePreviewData(std::span<const std::uint8_t> bytes);
    // nullopt (the thumbnail rule) for thumbnail keys, else 768.
    static std::optional<int> maxPixelSize(const ZorvaneSharePreviewCacheKey& key);
    static bool isThumbnail(const ZorvaneSharePreviewCacheKey& key);
    // A thumbnail decoded to a shorter side of `shortSide` pixels rather than 320, for many small
    // views of one size: an image of its own in memory, beside the thumbnail's, made from the
    // thumbnail's bytes. `thumbnail` is a thumbnail key ("thumbnail:<id>"); the sized key's item
    // is "thumbnail@<side>:<id>".
    static ZorvaneSharePreviewCacheKey sizedThumbnailKey(const ZorvaneSharePreviewCacheKey& thumbnail, int shortSide);
    // The shorter side a thumbnail key is decoded to: a sized key's own, else 320.
    static int shortSideOf(const ZorvaneSharePreviewCacheKey& key);
    // The key of the bytes an image is decoded from: a sized thumbnail's is its thumbnail's.
    static ZorvaneSharePreviewCacheKey bytesKey(const ZorvaneSharePreviewCacheKey& key);
    // Bytes per line × rows, or width × height × 4 for an image without a bitmap.
    static std::int64_t cost(const QImage& image);

    // ---- Figures ----
    std::int64_t thumbnailBytes() const;
    std::int64_t presentationBytes() const;
    std::int64_t thumbnailCount() const;
    std::int64_t presentationCount() const;
    // The access counter: raised by every store and hit, never reset.
    std::uint64_t accessCount() const;
    ZorvaneSharePreviewCache& diskCache() const { return disk_; }

private:
    struct HotEntry {
        QImage image;
        std::int64_t cost = 0;
        Date createdAt;
        std::uint64_t accessed = 0;
        bool thumbnail = false;
    };

    QImage loadCached(const ZorvaneSharePreviewCacheKey& key, const ZorvaneSharePreviewSession& session,
                      const std::shared_ptr<const ZorvaneSharePreviewSource>& shareViewModel, const Fetch& fetch);
    // Stores unless the session ended or the caches were cleared while the image was decoding.
    void insertIfCurrent(const QImage& image, const ZorvaneSharePreviewCacheKey& key,
                         const ZorvaneSharePreviewSession& session, const ZorvaneSharePreviewSource& shareViewModel);

    // With mutex_ held.
    void removeLocked(const ZorvaneSharePreviewCacheKey& key);
    void trimLocked(bool thumbnails, const Budget& budget);
    static std::string indexKey(const ZorvaneSharePreviewCacheKey& key) { return key.accountID + "|" + key.itemID; }

    ZorvaneSharePreviewCache& disk_;
    const std::vector<std::filesystem::path> legacyFolders_;
    ZorvaneUnavailableSharePreviews& marks_;
    const DateSource now_;

    mutable std::mutex mutex_;
    std::unordered_map<ZorvaneSharePreviewCacheKey, HotEntry, ZorvaneSharePreviewCacheKeyHash> images_;
    std::unordered_map<std::string, ZorvaneSharePreviewCacheKey> latestKey_;
    std::int64_t thumbnailBytes_ = 0;
    std::int64_t presentationBytes_ = 0;
    std::int64_t thumbnailCount_ = 0;
    std::int64_t presentationCount_ = 0;
    std::uint64_t access_ = 0;
};

}  // namespace kestrune
