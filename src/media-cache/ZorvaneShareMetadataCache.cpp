/*
 * Keeps metadata records as JSON files in one private folder and lets simultaneous requests for
 * the same record share one load. metadata() looks for a fresh file, joins or starts a background
 * task, waits for it without the lock, then takes the lock again to store the result. mutex_
 * guards the files, pending_ and epoch_; functions ending in Locked, forgetPending and the folder
 * helpers run with it already held. clear() raises epoch_, which makes requests begun before it
 * end in cancellation instead of writing their file. An unreadable, damaged or stale file counts
 * as a miss.
 */
#include "media-cache/ZorvaneShareMetadataCache.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// savedAt counts from 2001, the clock from 1970: a savedAt of 700,000,000 is 1,678,307,200 on the
// clock's scale.
constexpr double kSecondsFrom1970To2001 = 978307200.0;
// A temporary file of an interrupted write is removed once it is this old.
constexpr std::int64_t kStaleTemporarySeconds = 3600;
constexpr std::size_t kDigestLength = 64;

// "<64 lower-case hex digits>.json", compared case-sensitively.
bool isCacheFileName(const std::string& name) {
    return name.size() == kDigestLength + 5 && name.compare(kDigestLength, 5, ".json") == 0 &&
           isLowerHex(std::string_view(name).substr(0, kDigestLength), kDigestLength);
}

// ".<cache file name>.<16 hex digits>.tmp": what an interrupted atomic write leaves behind.
bool isTemporaryName(const std::string& name) {
    // A dot, 69 characters of cache file name, a dot, 16 digits and ".tmp" make 91. The length is
    // tested first, which keeps the fixed positions below within the name.
    constexpr std::size_t kLength = 1 + kDigestLength + 5 + 1 + 16 + 4;
    return name.size() == kLength && name[0] == '.' && isCacheFileName(name.substr(1, kDigestLength + 5)) &&
           name[kDigestLength + 6] == '.' && isLowerHex(std::string_view(name).substr(kDigestLength + 7, 16), 16) &&
           name.compare(kLength - 4, 4, ".tmp") == 0;
}

struct FileFacts {
    std::optional<std::int64_t> size;
    std::optional<struct timespec> modified;
};

FileFacts factsOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    return {static_cast<std::int64_t>(info.st_size), info.st_mtim};
}

bool earlier(const std::optional<struct timespec>& a, const std::optional<struct timespec>& b) {
    // A missing date counts as the most distant past.
    if (!a) return b.has_value();
    if (!b) return false;
    return a->tv_sec != b->tv_sec ? a->tv_sec < b->tv_sec : a->tv_nsec < b->tv_nsec;
}

ZorvaneShareMetadataCacheKey pendingKeyFor(const ZorvaneShareMetadataCacheKey& key, std::uint64_t session) {
    ZorvaneShareMetadataCacheKey pending = key;
    // Sessions get separate loads, so one does not wait on another's. The stored file uses the
    // plain key and is shared between them.
    pending.revision += "|session:" + std::to_string(session);
    return pending;
}

}  // namespace

ZorvaneShareMetadataCache::ZorvaneShareMetadataCache(fs::path directory, DateSource now)
    : directory_(std::move(directory)), now_(std::move(now)) {}

ZorvaneShareMetadataCache::~ZorvaneShareMetadataCache() {
    std::lock_guard lock(mutex_);
    for (auto& [key, pending] : pending_) pending.task->cancel();
}

std::optional<ZorvaneShareMetadataCache::Entry> ZorvaneShareMetadataCache::decodeEntry(std::span<const std::uint8_t> bytes) {
    // A missing field, a wrong type or broken JSON throws in here and ends as an absent entry, so
    // a damaged file is a miss rather than an error.
    try {
        const json entry = json::parse(bytes.begin(), bytes.end());
        if (!entry.is_object()) return std::nullopt;
        const json& savedAt = entry.at("savedAt");
        if (!savedAt.is_number()) return std::nullopt;
        return Entry{zorvaneShareMetadataCacheKeyFromJson(entry.at("key")), zorvaneMediaMetadataFromJson(entry.at("value")),
                     savedAt.get<double>()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> ZorvaneShareMetadataCache::encodeEntry(const Entry& entry) {
    try {
        const json object = {{"key", toJson(entry.key)}, {"value", toJson(entry.value)}, {"savedAt", entry.savedAt}};
        // Strict handling makes dump throw on text that is not UTF-8; such a record is left
        // unsaved.
        return object.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ZorvaneShareMetadataCache& ZorvaneShareMetadataCache::shared() {
    // The old folder is removed once, on first use. The instance is not destroyed at exit, so its
    // destructor does not run.
    static ZorvaneShareMetadataCache* instance = [] {
        removeEarlierFolder(DirectoryRoots::shared().cacheHome());
        return new ZorvaneShareMetadataCache(DirectoryRoots::shared().metadataCacheFolder());
    }();
    return *instance;
}

void ZorvaneShareMetadataCache::removeEarlierFolder(const fs::path& cacheHome) {
    // It is only a cache, so it goes; a link in the parent's place would lead the removal elsewhere.
    const fs::path folder = DirectoryRoots::legacyMetadataCacheFolder(cacheHome);
    const fs::path parent = folder.parent_path();
    std::error_code ignored;
    if (fs::symlink_status(parent, ignored).type() != fs::file_type::directory) return;
    fs::remove_all(folder, ignored);
    // Unlike remove_all, this takes the parent only if it is now empty; otherwise the call fails
    // and the error is ignored.
    fs::remove(parent, ignored);
}

fs::path ZorvaneShareMetadataCache::fileURL(const ZorvaneShareMetadataCacheKey& key) const {
    // Hashing gives a name of fixed length with no separators, whatever the key holds. The key
    // itself is stored inside the file and compared on reading.
    const std::string text = key.fileNameJson();
    const auto digest = Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return directory_ / (hexLower(digest) + ".json");
}

ZorvaneMediaMetadata ZorvaneShareMetadataCache::metadata(const ZorvaneShareMetadataCacheKey& key, std::uint64_t session,
                                                         Loader load) {
    checkCancellation();
    const ZorvaneShareMetadataCacheKey pendingKey = pendingKeyFor(key, session);
    std::int64_t startEpoch = 0;
    Pending joined;
    {
        std::lock_guard lock(mutex_);
        startEpoch = epoch_;
        // File and pending_ are checked under one lock. As the finishing caller also removes its
        // record and writes the file under one lock, a newcomer finds one or the other and does
        // not load again if the write succeeded.
        if (auto cached = cachedMetadataLocked(key)) return *cached;
        auto found = pending_.find(pendingKey);
        if (found == pending_.end()) {
            Pending created{Uuid::random(), startEpoch,
                            std::make_shared<Task<ZorvaneMediaMetadata>>(
                                Task<ZorvaneMediaMetadata>::detached([load = std::move(load)] { return load(); }))};
            found = pending_.emplace(pendingKey, std::move(created)).first;
        }
        // The copy keeps the task alive after another thread erases the record.
        joined = found->second;
    }

    // Not under the lock: other requests, clears and measurements go on meanwhile.
    joined.task->wait();
    ZorvaneMediaMetadata result;
    try {
        result = joined.task->value();
    } catch (...) {
        // A failed load drops its record, so the next request tries again instead of joining the
        // failure.
        std::lock_guard lock(mutex_);
        forgetPending(pendingKey, joined.id);
        throw;
    }

    std::lock_guard lock(mutex_);
    if (isCurrentTaskCancelled()) {
        forgetPending(pendingKey, joined.id);
        throw CancellationError();
    }
    // With an epoch of 3 at the start, a clear() during the wait makes it 4: the result is thrown
    // away so that it cannot refill the emptied cache.
    if (startEpoch != epoch_ || joined.epoch != epoch_) {
        forgetPending(pendingKey, joined.id);
        throw CancellationError();
    }
    // The first waiter to resume writes the file; later ones find the record gone.
    const auto found = pending_.find(pendingKey);
    if (found != pending_.end() && found->second.id == joined.id) {
        pending_.erase(found);
        storeLocked(result, key);
    }
    return result;
}

void ZorvaneShareMetadataCache::forgetPending(const ZorvaneShareMetadataCacheKey& pendingKey, const Uuid& id) {
    const auto found = pending_.find(pendingKey);
    // The id guards against erasing a newer load that has since been registered under the same
    // key.
    if (found != pending_.end() && found->second.id == id) pending_.erase(found);
}

void ZorvaneShareMetadataCache::clear() {
    std::lock_guard lock(mutex_);
    // Cancelling alone is not enough, as a task may already have finished; the new epoch turns its
    // waiters away.
    ++epoch_;
    for (auto& [key, pending] : pending_) pending.task->cancel();
    pending_.clear();

    struct stat info {};
    if (::lstat(directory_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // The link itself, never what it points to.
        fs::remove(directory_);
        return;
    }
    // These removals throw on failure, so the caller learns that files may remain; pruning ignores
    // such failures.
    for (const auto& file : cacheFileURLs()) fs::remove(file);
    removeStaleTemporaries();
}

std::int64_t ZorvaneShareMetadataCache::measuredSize() {
    std::lock_guard lock(mutex_);
    std::int64_t total = 0;
    // Links, folders, temporary files and the tag are not counted; a folder that cannot be listed
    // measures 0.
    for (const auto& file : regularCacheFiles()) total += factsOf(file).size.value_or(0);
    return total;
}

std::optional<ZorvaneMediaMetadata> ZorvaneShareMetadataCache::cachedMetadata(const ZorvaneShareMetadataCacheKey& key) {
    std::lock_guard lock(mutex_);
    return cachedMetadataLocked(key);
}

void ZorvaneShareMetadataCache::store(const ZorvaneMediaMetadata& metadata, const ZorvaneShareMetadataCacheKey& key) {
    std::lock_guard lock(mutex_);
    storeLocked(metadata, key);
}

bool ZorvaneShareMetadataCache::directoryIsUsable() const {
    struct stat info {};
    return ::lstat(directory_.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<fs::path> ZorvaneShareMetadataCache::cacheFileURLs() const {
    std::vector<fs::path> files;
    if (!directoryIsUsable()) return files;
    std::error_code error;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isCacheFileName(name)) files.push_back(it->path());
    }
    // A listing that broke off is dropped, so callers do not act on half a folder.
    if (error) return {};
    return files;
}

std::vector<fs::path> ZorvaneShareMetadataCache::regularCacheFiles() const {
    std::vector<fs::path> files;
    for (auto& file : cacheFileURLs()) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(std::move(file));
    }
    return files;
}

std::optional<ZorvaneMediaMetadata> ZorvaneShareMetadataCache::cachedMetadataLocked(const ZorvaneShareMetadataCacheKey& key) {
    if (!directoryIsUsable()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    try {
        // Never through a link, never blocking on a FIFO, never more than one byte past the cap.
        bytes = readRegularFilePrefix(fileURL(key), kMaximumFileBytes + 1);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    // The extra byte shows that a file is over the cap without reading all of it.
    if (bytes.size() > kMaximumFileBytes) return std::nullopt;
    auto entry = decodeEntry(bytes);
    if (!entry || entry->key != key) return std::nullopt;
    ZorvaneMediaMetadata& value = entry->value;
    const double age = now_().secondsSince1970 - (entry->savedAt + kSecondsFrom1970To2001);
    // The record's own limit can shorten its life but not extend it past kMaximumAgeSeconds;
    // without one, the maximum applies. A limit of 0 makes the record stale at once.
    const std::int64_t limit = value.cacheMaxAgeSeconds && *value.cacheMaxAgeSeconds <= kMaximumAgeSeconds
                                   ? *value.cacheMaxAgeSeconds
                                   : kMaximumAgeSeconds;
    // A negative age means that savedAt lies in the future, as after the clock is set back, and
    // counts as stale. With a limit of 3,600 seconds, an age of 3,599 is fresh and 3,600 is not.
    if (!std::isfinite(age) || age < 0 || age >= static_cast<double>(limit)) return std::nullopt;
    return std::move(value);
}

void ZorvaneShareMetadataCache::storeLocked(const ZorvaneMediaMetadata& metadata, const ZorvaneShareMetadataCacheKey& key) {
    const auto encoded = encodeEntry({key, metadata, now_().secondsSince1970 - kSecondsFrom1970To2001});
    // A file over the cap is not written, since reading would refuse it.
    if (!encoded || encoded->size() > kMaximumFileBytes) return;
    try {
        // 0700 folders owned by this user; a link or a foreign folder fails here.
        createPrivateDirectories(directory_.parent_path());
        ensureOwnedPrivateDirectory(directory_);
        if (!directoryIsUsable()) return;
        const fs::path target = fileURL(key);
        // Eight random bytes give the 16 digits that isTemporaryName looks for, so a leftover can
        // be recognised and removed later.
        const fs::path temporary =
            directory_ / ("." + target.filename().string() + "." + hexLower(secureRandomBytes(8)) + ".tmp");
        writeFileAtomicallyVia(target, temporary,
                               std::span(reinterpret_cast<const std::uint8_t*>(encoded->data()), encoded->size()), 0600);
    } catch (const std::exception&) {
        return;
    }
    // Backup tools skip folders that carry this tag; a failure to write it is ignored.
    const fs::path tag = directory_ / "CACHEDIR.TAG";
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(tag, ignored))) {
        try {
            writeFileAtomically(tag, std::string("Signature: 8a477f597d28d172789f06886806bc55\n"
                                                 "# This folder holds a cache of Kestrune.\n"));
        } catch (const std::exception&) {
        }
    }
    // Runs after the write, so the new file counts towards the limits; being the newest, it is
    // normally the last to go.
    pruneIfNeeded();
}

void ZorvaneShareMetadataCache::pruneIfNeeded() {
    removeStaleTemporaries();
    struct File {
        fs::path path;
        FileFacts facts;
    };
    std::vector<File> files;
    for (auto& path : regularCacheFiles()) {
        FileFacts facts = factsOf(path);
        files.push_back({std::move(path), facts});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return earlier(a.facts.modified, b.facts.modified); });
    std::int64_t total = 0;
    for (const auto& file : files) total += file.facts.size.value_or(0);
    auto count = static_cast<std::int64_t>(files.size());
    for (const auto& file : files) {
        // Both limits must hold before the loop stops: one entry too many removes just the oldest,
        // while a size overrun goes on until the sum fits.
        if (total <= kMaximumDiskBytes && count <= kMaximumEntries) break;
        std::error_code ignored;
        fs::remove(file.path, ignored);
        total -= file.facts.size.value_or(0);
        count -= 1;
    }
}

void ZorvaneShareMetadataCache::removeStaleTemporaries() const {
    if (!directoryIsUsable()) return;
    const Date now = now_();
    std::error_code error;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        if (!isTemporaryName(it->path().filename().string())) continue;
        const FileFacts facts = factsOf(it->path());
        if (!facts.modified) continue;
        const double age = now.secondsSince1970 - static_cast<double>(facts.modified->tv_sec);
        // A write in progress has a recent date and is left alone: at 3,599 seconds the file
        // stays, at 3,600 it goes.
        if (age >= static_cast<double>(kStaleTemporarySeconds)) removeFileQuietly(it->path());
    }
}

}  // namespace kestrune
