#pragma once

#include "media-cache/ZorvaneSharePreviewCacheEntry.hpp"
#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "platform/concurrency/WorkerPool.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/time/Date.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrune {

// The preview images of remote library items, kept so that grids and viewers need not fetch them
// again: a small memory tier of recently used entries over a folder of ".preview" files, at most
// one file per account, item and preview kind. Concurrent loads of one preview under one session
// revision share one loader call.
//
// One mutex guards the state and is held across the cache's own file work (index listing, reads
// and writes of entries, the sweeps), which must not interleave; it is never held across a
// loader, a callback or the network.
class ZorvaneSharePreviewCache {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Previews never change once loaded: hits share the cache's copy instead of copying it.
    using SharedBytes = std::shared_ptr<const Bytes>;
    // Fetches a preview on one of the cache's load threads; only clear() and the cache's end
    // cancel it once it has started.
    using Loader = std::function<Bytes()>;
    using DateSource = std::function<Date()>;

    struct Limits {
        // Budget of the indexed files.
        std::int64_t diskBytes = 0;
        // Budget of the memory tier.
        std::int64_t memoryBytes = 0;
        // The largest preview that is kept.
        std::int64_t entryBytes = 0;
        // Seconds an entry stays usable after it was stored.
        double maxAge = 0;

        // 256 MiB on disk, 16 MiB in memory, 8 MiB per entry, 30 days.
        static Limits standard();
    };

    // Touches no file; the folder is created by the first write.
    ZorvaneSharePreviewCache(std::filesystem::path directory, Limits limits, DateSource now = &Date::now);
    // Cancels the loads in flight and waits for the running ones to end.
    ~ZorvaneSharePreviewCache();
    ZorvaneSharePreviewCache(const ZorvaneSharePreviewCache&) = delete;
    ZorvaneSharePreviewCache& operator=(const ZorvaneSharePreviewCache&) = delete;

    // The process-wide cache in sharedDirectory() with the standard limits and the system date,
    // created on first use.
    static ZorvaneSharePreviewCache& shared();
    // <the program's cache folder>/ZorvaneSharePreviewCache-v3
    static std::filesystem::path sharedDirectory();
    // Where earlier versions kept their previews: the previous format's folder
    // (<cache home>/ZorvaneSharePreviewCache-v2) and this format's old place, directly in the cache
    // home. Never read, only counted and removed with the preview caches.
    static std::vector<std::filesystem::path> legacySharedDirectories();

    // The preview from the memory tier, else from its file, else from `load`, which runs once for
    // all concurrent callers of the same key and session revision and whose result is kept in
    // both tiers (unless it is empty or larger than entryBytes). Loads wait for one of at most
    // kLoadThreads threads; one whose callers all gave up before it started is dropped unrun, and
    // one that started runs to its end and is stored. Throws CancellationError when the caller is
    // cancelled (the load goes on for the others) or a clear() ended the load, and otherwise the
    // loader's error.
    SharedBytes data(const ZorvaneSharePreviewCacheKey& key, std::uint64_t sessionRevision, const Loader& load);

    // Forgets everything, cancels the loads in flight and deletes the folder (a link in its place
    // is removed itself, never its target). Throws filesystem_error when the folder cannot be
    // deleted, after the memory state was cleared.
    void clear();
    // Bytes of the indexed files after a fresh listing and an expiry sweep.
    std::int64_t measuredSize();
    // Drops the key's memory entry and its file.
    void remove(const ZorvaneSharePreviewCacheKey& key);
    // Empties the memory tier only; files, index and loads in flight stay.
    void removeAllFromMemory();

    // Lists the folder into the index unless it is loaded already (or `force`). Leftovers of
    // interrupted writes older than an hour are removed on the way.
    void loadIndex(bool force);
    // Sum of the indexed files' sizes.
    std::int64_t indexedBytes() const;
    std::int64_t memoryBytes() const;
    // Callers now waiting for a load in flight.
    std::size_t waitingCallers() const;

    // {group, identifier}: previewNameDigest of {accountID, itemID} and of all three fields.
    static std::pair<std::string, std::string> storageNames(const ZorvaneSharePreviewCacheKey& key);
    // SHA-256 of each string's UTF-8 byte count in decimal, ":" and the string, concatenated;
    // 64 lower-case hexadecimal digits.
    static std::string previewNameDigest(const std::vector<std::string>& parts);
    // group + "-" + identifier + ".preview"
    static std::string fileName(const std::string& group, const std::string& identifier);

    // Loads that run at once; the threads are made by the first load.
    static constexpr std::size_t kLoadThreads = 8;

    const Limits& limits() const { return limits_; }
    const std::filesystem::path& directory() const { return directory_; }

private:
    using Entry = ZorvaneSharePreviewCacheEntry;

    // A memory-tier slot, under its key.
    struct MemoryEntry {
        std::string group;
        // Its file's name, whose access time a hit updates.
        std::string fileName;
        Date createdAt;
        Date accessedAt;
        SharedBytes data;
    };
    using MemoryMap = std::unordered_map<ZorvaneSharePreviewCacheKey, MemoryEntry, ZorvaneSharePreviewCacheKeyHash>;

    // One row of the index, under the file's name.
    struct DiskFile {
        std::int64_t size = 0;
        Date created;
        Date accessed;
        Date persistedAccess;
    };

    struct Request {
        ZorvaneSharePreviewCacheKey key;
        std::uint64_t sessionRevision = 0;
        bool operator==(const Request&) const = default;
    };
    struct RequestHash {
        std::size_t operator()(const Request& request) const noexcept;
    };

    struct Load;
    struct Pending {
        std::uint64_t id = 0;
        std::shared_ptr<Load> load;
    };

    void runLoad(const std::shared_ptr<Load>& load, Request request, std::uint64_t id, std::uint64_t epoch,
                 std::string group, std::string identifier, Loader loader);

    // Everything below runs with mutex_ held.
    void removePending(const Request& request, std::uint64_t id);
    // Ends every load in flight: queued ones at once, running ones when they return.
    void cancelLoads();
    SharedBytes memoryData(const ZorvaneSharePreviewCacheKey& key);
    // From the key's file, whose names are `group` and `identifier`; admitted to memory.
    SharedBytes fileData(const ZorvaneSharePreviewCacheKey& key, const std::string& group,
                         const std::string& identifier);
    // Whether an entry of `size` bytes stored at `createdAt` may still be served.
    bool isUsable(std::size_t size, Date createdAt, Date now) const;
    void storeInMemory(const ZorvaneSharePreviewCacheKey& key, MemoryEntry entry);
    void removeFromMemory(MemoryMap::iterator found);
    void writeToDisk(const Entry& entry, const std::string& group, const std::string& identifier);
    void touchFile(const std::string& name, Date date);
    void loadIndexLocked(bool force);
    void indexFile(const std::string& name, DiskFile file);
    bool removeFile(const std::string& name);
    void enforceLimits();
    void writeCacheDirTagIfMissing();
    bool refreshFolder();

    const std::filesystem::path directory_;
    const Limits limits_;
    const DateSource now_;

    mutable std::mutex mutex_;
    MemoryMap memory_;
    std::int64_t memoryBytes_ = 0;
    // The one key of each group (account, item and kind) in memory.
    std::unordered_map<std::string, ZorvaneSharePreviewCacheKey> memoryByGroup_;
    std::unordered_map<Request, Pending, RequestHash> pending_;
    std::uint64_t epoch_ = 0;
    std::optional<std::unordered_map<std::string, DiskFile>> diskIndex_;
    std::unordered_map<std::string, std::set<std::string>> diskGroups_;
    std::int64_t indexedBytes_ = 0;
    std::optional<Date> lastAgeSweep_;
    // The folder as last checked to be this user's own real folder; entries are read, touched and
    // deleted through it, so a link put in its place later leads nowhere. Invalid while there is
    // no such folder.
    FileDescriptor folder_;

    std::uint64_t nextPendingID_ = 0;
    // Runs the loads; made by the first one, shut down (and waited for) by the destructor.
    std::unique_ptr<WorkerPool> pool_;
};

}  // namespace kestrune
