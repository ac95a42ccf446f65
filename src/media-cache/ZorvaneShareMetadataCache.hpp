#pragma once

#include "media-cache/ZorvaneMediaMetadata.hpp"
#include "media-cache/ZorvaneShareMetadataCacheKey.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/time/Date.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// Detailed metadata of remote items on disk, one small JSON file per account, item and revision.
// Concurrent requests for one key and session share one load; a load that ends after a clear is
// dropped; the server's per-record maximum age is honoured up to 30 days; the folder is kept
// within 8 MiB and 1000 files. One mutex guards the state and is held across the cache's own
// small file work, which must stay serialised; it is never held while a loader runs.
class ZorvaneShareMetadataCache {
public:
    using Loader = std::function<ZorvaneMediaMetadata()>;
    using DateSource = std::function<Date()>;

    // One entry file: the key it was stored under, the record, and when (seconds since 2001).
    struct Entry {
        ZorvaneShareMetadataCacheKey key;
        ZorvaneMediaMetadata value;
        double savedAt = 0;
    };
    // Nothing for bytes that are not a whole, well-typed entry; no age or size check here.
    static std::optional<Entry> decodeEntry(std::span<const std::uint8_t> bytes);
    // Nothing when the entry cannot be written (a manifest that does not encode, text that is not UTF-8).
    static std::optional<std::string> encodeEntry(const Entry& entry);

    static constexpr std::int64_t kMaximumDiskBytes = 8'388'608;
    static constexpr std::int64_t kMaximumEntries = 1000;
    static constexpr std::int64_t kMaximumAgeSeconds = 2'592'000;
    static constexpr std::uint64_t kMaximumFileBytes = 262'144;

    // `directory` is created by the first store.
    explicit ZorvaneShareMetadataCache(std::filesystem::path directory, DateSource now = Date::now);
    ~ZorvaneShareMetadataCache();
    ZorvaneShareMetadataCache(const ZorvaneShareMetadataCache&) = delete;
    ZorvaneShareMetadataCache& operator=(const ZorvaneShareMetadataCache&) = delete;

    // The process-wide instance, in <the program's cache folder>/ShareMetadata-v1. The folder
    // earlier versions used is removed when it is made.
    static ZorvaneShareMetadataCache& shared();
    // Removes <cacheHome>/Kestrune/ShareMetadata-v1, where earlier versions kept the cache, and
    // that parent too once empty; nothing when a link stands in the parent's place.
    static void removeEarlierFolder(const std::filesystem::path& cacheHome);

    // A valid stored record, or the result of the one load that runs for this key and session
    // (stored when no clear came between). A waiter's cancellation never cancels the load; a
    // cancelled caller gets CancellationError. The loader's error reaches every waiter.
    ZorvaneMediaMetadata metadata(const ZorvaneShareMetadataCacheKey& key, std::uint64_t session, Loader load);

    // Cancels and forgets every load and deletes the cache files (a folder that is a symbolic
    // link: the link only). The first failed deletion throws std::filesystem::filesystem_error
    // and leaves the rest in place.
    void clear();
    // Sum of the logical sizes of the cache files.
    std::int64_t measuredSize();

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path fileURL(const ZorvaneShareMetadataCacheKey& key) const;
    // Reads and validates one entry; nothing on any fault, and nothing is deleted.
    std::optional<ZorvaneMediaMetadata> cachedMetadata(const ZorvaneShareMetadataCacheKey& key);
    // Writes one entry and prunes; no failure reaches the caller.
    void store(const ZorvaneMediaMetadata& metadata, const ZorvaneShareMetadataCacheKey& key);

private:
    struct Pending {
        Uuid id;
        std::int64_t epoch = 0;
        std::shared_ptr<Task<ZorvaneMediaMetadata>> task;
    };

    bool directoryIsUsable() const;
    std::vector<std::filesystem::path> cacheFileURLs() const;
    std::vector<std::filesystem::path> regularCacheFiles() const;
    std::optional<ZorvaneMediaMetadata> cachedMetadataLocked(const ZorvaneShareMetadataCacheKey& key);
    void storeLocked(const ZorvaneMediaMetadata& metadata, const ZorvaneShareMetadataCacheKey& key);
    void pruneIfNeeded();
    void removeStaleTemporaries() const;
    void forgetPending(const ZorvaneShareMetadataCacheKey& pendingKey, const Uuid& id);

    const std::filesystem::path directory_;
    const DateSource now_;
    std::mutex mutex_;
    std::int64_t epoch_ = 0;
    std::map<ZorvaneShareMetadataCacheKey, Pending> pending_;
};

}  // namespace kestrune
