#include "media-cache/ZorvaneSharePreviewCache.hpp"

#include "media-cache/ZorvaneSharePreviewFileFacts.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/PendingFile.hpp"
#include "platform/files/SafeFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <future>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPreviewExtension = ".preview";
// group (64) + "-" + identifier (64) + ".preview"
constexpr std::size_t kFileNameLength = 137;
// A file may be this much larger than the largest entry: the property list around the bytes.
constexpr std::int64_t kEntryFileOverhead = 4096;
// Access times reach the file at most this often.
constexpr double kAccessPersistInterval = 60;
constexpr double kAgeSweepInterval = 3600;
// Leftovers of interrupted writes are taken for abandoned after this long.
constexpr std::chrono::seconds kLeftoverAge = std::chrono::hours(1);
// 0001-01-01T00:00:00Z: what a date that cannot be read counts as.
constexpr Date kDistantPast{-62135596800.0};

constexpr std::string_view kCacheDirTag =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file is a cache directory tag created by Kestrune.\n"
    "# For information about cache directory tags, see https://bford.info/cachedir/\n";

bool isPreviewFileName(std::string_view name) {
    return name.size() == kFileNameLength && name.ends_with(kPreviewExtension) &&
           isLowerHex(name.substr(0, 64), 64) && name[64] == '-' && isLowerHex(name.substr(65, 64), 64);
}

// The entry in file `name` of the open folder: never through a link, never waiting on a FIFO
// (O_NONBLOCK), only a regular file, and never one of more than `maxBytes`. Nothing otherwise, or
// when it does not decode. `fileSize` is the file's size whenever it was opened.
std::optional<ZorvaneSharePreviewCacheEntry> readEntryFile(int folder, const std::string& name, std::int64_t maxBytes,
                                                           std::int64_t& fileSize) {
    const FileDescriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) return std::nullopt;
    fileSize = static_cast<std::int64_t>(info.st_size);
    return ZorvaneSharePreviewCacheEntry::decodeFile(fd.get(), static_cast<std::uint64_t>(info.st_size));
}

void setModificationDate(int folder, const std::string& name, Date date) noexcept {
    const auto seconds = wholeSecondsSince1970(date);
    if (!seconds) return;
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*seconds);
    times[1].tv_nsec = static_cast<long>(std::clamp((date.secondsSince1970 - static_cast<double>(*seconds)) * 1e9, 0.0,
                                                    999999999.0));
    ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

enum class FolderState { own, missing, foreign };

// Only a real folder of this user is the cache: a link, a file or another user's folder in its
// place is neither read nor listed nor deleted from.
FolderState folderState(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? FolderState::missing : FolderState::foreign;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() ? FolderState::own : FolderState::foreign;
}

}  // namespace

struct ZorvaneSharePreviewCache::Load {
    std::mutex mutex;
    std::condition_variable_any ended;
    bool done = false;
    // Both changed under the cache's mutex: callers waiting for this load, and whether it has
    // started (a load ended before it started never will).
    std::size_t waiters = 0;
    enum class Stage { queued, started, ended } stage = Stage::queued;
    // Stops the load: drops it from the queue, or cancels the loader once it has started.
    std::stop_source stop;
    std::promise<SharedBytes> promise;
    std::shared_future<SharedBytes> result = promise.get_future().share();

    void finish(SharedBytes bytes, std::exception_ptr error) {
        if (bytes) {
            promise.set_value(std::move(bytes));
        } else {
            promise.set_exception(std::move(error));
        }
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    }
    // For a load that never started.
    void endUnstarted() {
        stage = Stage::ended;
        stop.request_stop();
        finish(nullptr, std::make_exception_ptr(CancellationError()));
    }
};

ZorvaneSharePreviewCache::Limits ZorvaneSharePreviewCache::Limits::standard() {
    return Limits{268'435'456, 16'777'216, 8'388'608, 2'592'000};
}

ZorvaneSharePreviewCache::ZorvaneSharePreviewCache(fs::path directory, Limits limits, DateSource now)
    : directory_(std::move(directory)), limits_(limits), now_(now ? std::move(now) : DateSource(&Date::now)) {}

ZorvaneSharePreviewCache::~ZorvaneSharePreviewCache() {
    {
        std::lock_guard lock(mutex_);
        cancelLoads();
    }
    // Waits for the running loads, which take the mutex as they end.
    if (pool_) pool_->shutDown();
}

ZorvaneSharePreviewCache& ZorvaneSharePreviewCache::shared() {
    static ZorvaneSharePreviewCache* cache = new ZorvaneSharePreviewCache(sharedDirectory(), Limits::standard());
    return *cache;
}

fs::path ZorvaneSharePreviewCache::sharedDirectory() { return DirectoryRoots::shared().previewCacheFolder(); }

std::vector<fs::path> ZorvaneSharePreviewCache::legacySharedDirectories() {
    return DirectoryRoots::shared().legacyPreviewCacheFolders();
}

std::string ZorvaneSharePreviewCache::previewNameDigest(const std::vector<std::string>& parts) {
    Sha256 hash;
    for (const std::string& part : parts) {
        const std::string length = std::to_string(part.size()) + ":";
        hash.update(length.data(), length.size());
        hash.update(part.data(), part.size());
    }
    const Sha256Digest digest = hash.finish();
    return hexLower(digest);
}

std::pair<std::string, std::string> ZorvaneSharePreviewCache::storageNames(const ZorvaneSharePreviewCacheKey& key) {
    return {previewNameDigest({key.accountID, key.itemID}), previewNameDigest({key.accountID, key.itemID, key.revision})};
}

std::string ZorvaneSharePreviewCache::fileName(const std::string& group, const std::string& identifier) {
    return group + "-" + identifier + std::string(kPreviewExtension);
}

std::size_t ZorvaneSharePreviewCache::RequestHash::operator()(const Request& request) const noexcept {
    const std::size_t seed = ZorvaneSharePreviewCacheKeyHash{}(request.key);
    return seed ^ (std::hash<std::uint64_t>{}(request.sessionRevision) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                   (seed >> 2));
}

// ---- Loading ----

ZorvaneSharePreviewCache::SharedBytes ZorvaneSharePreviewCache::data(const ZorvaneSharePreviewCacheKey& key,
                                                               std::uint64_t sessionRevision, const Loader& load) {
    checkCancellation();
    std::shared_ptr<Load> joined;
    std::optional<Request> request;
    std::uint64_t pendingID = 0;
    {
        std::lock_guard lock(mutex_);
        loadIndexLocked(false);
        enforceLimits();
        // A memory hit needs neither the file's names nor their digests.
        if (SharedBytes bytes = memoryData(key)) return bytes;
        auto [group, identifier] = storageNames(key);
        if (SharedBytes bytes = fileData(key, group, identifier)) return bytes;

        request.emplace(Request{key, sessionRevision});
        if (auto found = pending_.find(*request); found != pending_.end()) {
            joined = found->second.load;
            pendingID = found->second.id;
        } else {
            joined = std::make_shared<Load>();
            pendingID = ++nextPendingID_;
            if (!pool_) pool_ = std::make_unique<WorkerPool>(kLoadThreads);
            // Not linked to this caller: a waiter that gives up never cancels the load others
            // wait for; only the load's own stop does.
            pool_->submit<void>(
                // Named copies: clang 14 cannot capture structured bindings.
                [this, load = joined, request = *request, id = pendingID, epoch = epoch_, group = group,
                 identifier = identifier, loader = load]() mutable {
                    runLoad(load, std::move(request), id, epoch, std::move(group), std::move(identifier),
                            std::move(loader));
                },
                joined->stop.get_token());
            pending_.emplace(*request, Pending{pendingID, joined});
        }
        ++joined->waiters;
    }

    bool ended = false;
    {
        std::unique_lock lock(joined->mutex);
        ended = joined->ended.wait(lock, currentStopToken(), [&] { return joined->done; });
    }
    {
        std::lock_guard lock(mutex_);
        --joined->waiters;
        // Nobody is left to want a load that has not started: it goes from the queue unrun, and
        // the next caller of the key starts afresh.
        if (joined->waiters == 0 && joined->stage == Load::Stage::queued) {
            removePending(*request, pendingID);
            joined->endUnstarted();
        }
    }
    if (!ended) throw CancellationError();
    SharedBytes bytes = joined->result.get();
    // The result stays stored for the others.
    checkCancellation();
    return bytes;
}

void ZorvaneSharePreviewCache::runLoad(const std::shared_ptr<Load>& load, Request request, std::uint64_t id,
                                       std::uint64_t epoch, std::string group, std::string identifier, Loader loader) {
    {
        std::lock_guard lock(mutex_);
        // Its callers all left, or a clear() ended it, while it was queued.
        if (load->stage != Load::Stage::queued) return;
        load->stage = Load::Stage::started;
    }
    SharedBytes result;
    std::exception_ptr error;
    try {
        auto bytes = std::make_shared<const Bytes>(loader());
        std::lock_guard lock(mutex_);
        // Only clear() (or the cache's end) cancels a started load, and a load that straddles a clear
        // must not write into the cleared cache.
        const auto found = pending_.find(request);
        if (isCurrentTaskCancelled() || epoch != epoch_ || found == pending_.end() || found->second.id != id) {
            removePending(request, id);
            throw CancellationError();
        }
        pending_.erase(found);
        if (!bytes->empty() && static_cast<std::int64_t>(bytes->size()) <= limits_.entryBytes) {
            const Date now = now_();
            storeInMemory(request.key, MemoryEntry{group, fileName(group, identifier), now, now, bytes});
            try {
                writeToDisk(Entry{identifier, group, now, now, *bytes}, group, identifier);
            } catch (const std::exception&) {
                // The entry stays in memory; the next start loads it again.
            }
        }
        result = std::move(bytes);
    } catch (...) {
        error = std::current_exception();
        std::lock_guard lock(mutex_);
        removePending(request, id);
    }
    load->finish(std::move(result), error);
}

void ZorvaneSharePreviewCache::removePending(const Request& request, std::uint64_t id) {
    const auto found = pending_.find(request);
    if (found != pending_.end() && found->second.id == id) pending_.erase(found);
}

void ZorvaneSharePreviewCache::cancelLoads() {
    ++epoch_;
    for (auto& [request, pending] : pending_) {
        if (pending.load->stage == Load::Stage::queued) {
            pending.load->endUnstarted();
        } else {
            pending.load->stop.request_stop();
        }
    }
    pending_.clear();
}

ZorvaneSharePreviewCache::SharedBytes ZorvaneSharePreviewCache::memoryData(const ZorvaneSharePreviewCacheKey& key) {
    const auto found = memory_.find(key);
    if (found == memory_.end()) return nullptr;
    MemoryEntry& held = found->second;
    const Date now = now_();
    if (!isUsable(held.data->size(), held.createdAt, now)) {
        removeFromMemory(found);
        return nullptr;
    }
    held.accessedAt = now;
    touchFile(held.fileName, now);
    return held.data;
}

ZorvaneSharePreviewCache::SharedBytes ZorvaneSharePreviewCache::fileData(const ZorvaneSharePreviewCacheKey& key,
                                                                        const std::string& group,
                                                                        const std::string& identifier) {
    if (!folder_.valid()) return nullptr;
    const Date now = now_();
    std::string name = fileName(group, identifier);
    std::int64_t fileSize = 0;
    std::optional<Entry> entry = readEntryFile(folder_.get(), name, limits_.entryBytes + kEntryFileOverhead, fileSize);
    if (entry && (entry->identifier != identifier || entry->group != group ||
                  !isUsable(entry->data.size(), entry->createdAt, now))) {
        entry.reset();
    }
    if (!entry) {
        // Expired, damaged, oversized or foreign: gone on first use (a link itself, not its target).
        removeFile(name);
        return nullptr;
    }
    if (!diskIndex_->contains(name)) indexFile(name, DiskFile{fileSize, entry->createdAt, now, kDistantPast});
    touchFile(name, now);
    // The entry's data was read straight into its own buffer; it moves on as the hit's bytes.
    auto bytes = std::make_shared<const Bytes>(std::move(entry->data));
    storeInMemory(key, MemoryEntry{group, std::move(name), entry->createdAt, now, bytes});
    return bytes;
}

bool ZorvaneSharePreviewCache::isUsable(std::size_t size, Date createdAt, Date now) const {
    if (size == 0 || static_cast<std::int64_t>(size) > limits_.entryBytes) return false;
    const double age = now.secondsSince1970 - createdAt.secondsSince1970;
    return age >= 0 && age < limits_.maxAge;
}

void ZorvaneSharePreviewCache::storeInMemory(const ZorvaneSharePreviewCacheKey& key, MemoryEntry entry) {
    const auto size = static_cast<std::int64_t>(entry.data->size());
    if (size > limits_.memoryBytes) return;
    if (auto older = memoryByGroup_.find(entry.group); older != memoryByGroup_.end()) {
        removeFromMemory(memory_.find(older->second));
    }
    removeFromMemory(memory_.find(key));
    const auto [stored, inserted] = memory_.emplace(key, std::move(entry));
    memoryByGroup_.insert_or_assign(stored->second.group, key);
    memoryBytes_ += size;

    if (memoryBytes_ > limits_.memoryBytes) {
        // Down to 90 %, so the admissions that follow need no sort for a while.
        const std::int64_t target = limits_.memoryBytes - limits_.memoryBytes / 10;
        std::vector<std::pair<Date, MemoryMap::iterator>> byAccess;
        byAccess.reserve(memory_.size());
        for (auto it = memory_.begin(); it != memory_.end(); ++it) {
            if (it != stored) byAccess.emplace_back(it->second.accessedAt, it);
        }
        std::sort(byAccess.begin(), byAccess.end(),
                  [](const auto& left, const auto& right) { return left.first < right.first; });
        // Erasing one element leaves the iterators to the others valid.
        for (const auto& [accessed, it] : byAccess) {
            if (memoryBytes_ <= target) break;
            removeFromMemory(it);
        }
    }
}

void ZorvaneSharePreviewCache::removeFromMemory(MemoryMap::iterator found) {
    if (found == memory_.end()) return;
    memoryBytes_ -= static_cast<std::int64_t>(found->second.data->size());
    if (auto row = memoryByGroup_.find(found->second.group); row != memoryByGroup_.end() && row->second == found->first) {
        memoryByGroup_.erase(row);
    }
    memory_.erase(found);
}

void ZorvaneSharePreviewCache::removeAllFromMemory() {
    std::lock_guard lock(mutex_);
    memory_.clear();
    memoryByGroup_.clear();
    memoryBytes_ = 0;
}

// ---- Files ----

void ZorvaneSharePreviewCache::writeToDisk(const Entry& entry, const std::string& group, const std::string& identifier) {
    const std::optional<Bytes> encoded = entry.encode();
    if (!encoded) throw std::runtime_error("A preview cache entry cannot be encoded.");
    if (static_cast<std::int64_t>(encoded->size()) > limits_.diskBytes) return;

    // A link or another user's folder in the cache's place makes the write fail.
    createPrivateDirectories(directory_.parent_path());
    ensureOwnedPrivateDirectory(directory_);
    if (!refreshFolder()) throw std::runtime_error("The preview cache folder changed while it was prepared.");
    writeCacheDirTagIfMissing();

    const std::string name = fileName(group, identifier);
    const fs::path path = directory_ / name;
    writeFileAtomicallyVia(path, temporarySibling(path), *encoded, 0600);
    setModificationDate(folder_.get(), name, entry.accessedAt);

    loadIndexLocked(false);
    indexFile(name, DiskFile{static_cast<std::int64_t>(encoded->size()), entry.createdAt, entry.accessedAt,
                             entry.accessedAt});
    // Older revisions of the same account, item and kind.
    if (auto members = diskGroups_.find(group); members != diskGroups_.end()) {
        const std::set<std::string> others = members->second;
        for (const std::string& other : others) {
            if (other != name) removeFile(other);
        }
    }
    enforceLimits();
}

bool ZorvaneSharePreviewCache::refreshFolder() {
    struct stat named {};
    if (::lstat(directory_.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) || named.st_uid != ::getuid()) {
        folder_.reset();
        return false;
    }
    struct stat held {};
    if (folder_.valid() && ::fstat(folder_.get(), &held) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
        return true;
    }
    FileDescriptor opened(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The folder that was opened must be the one that was checked.
    if (!opened.valid() || ::fstat(opened.get(), &held) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        folder_.reset();
        return false;
    }
    folder_ = std::move(opened);
    return true;
}

void ZorvaneSharePreviewCache::writeCacheDirTagIfMissing() {
    const fs::path tag = directory_ / "CACHEDIR.TAG";
    struct stat info {};
    if (::lstat(tag.c_str(), &info) == 0) return;
    try {
        writeFileAtomically(tag, std::string(kCacheDirTag), 0600);
    } catch (const std::exception&) {
        // Backup tools then copy the cache along; nothing else depends on the tag.
    }
}

void ZorvaneSharePreviewCache::touchFile(const std::string& name, Date date) {
    if (!diskIndex_) return;
    const auto found = diskIndex_->find(name);
    if (found == diskIndex_->end()) return;
    DiskFile& row = found->second;
    row.accessed = date;
    if (date.secondsSince1970 - row.persistedAccess.secondsSince1970 >= kAccessPersistInterval) {
        if (folder_.valid()) setModificationDate(folder_.get(), name, date);
        row.persistedAccess = date;
    }
}

void ZorvaneSharePreviewCache::loadIndex(bool force) {
    std::lock_guard lock(mutex_);
    loadIndexLocked(force);
}

void ZorvaneSharePreviewCache::loadIndexLocked(bool force) {
    if (!force && diskIndex_) return;
    std::unordered_map<std::string, DiskFile> old = diskIndex_ ? std::move(*diskIndex_) : decltype(old){};
    diskIndex_.emplace();
    diskGroups_.clear();
    indexedBytes_ = 0;
    lastAgeSweep_.reset();

    if (!refreshFolder()) return;
    sweepStaleTemporaries(directory_, [](std::string_view target) { return isPreviewFileName(target); }, kLeftoverAge);

    std::error_code error;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with('.') || it->path().extension() != kPreviewExtension) continue;
        const auto facts = ZorvaneSharePreviewFileFacts::read(it->path());
        if (!facts) continue;
        DiskFile file{facts->size, facts->created, facts->modified, facts->modified};
        if (auto known = old.find(name); known != old.end()) file.accessed = std::max(file.accessed, known->second.accessed);
        indexFile(name, std::move(file));
    }
}

void ZorvaneSharePreviewCache::indexFile(const std::string& name, DiskFile file) {
    auto [row, inserted] = diskIndex_->try_emplace(name);
    if (!inserted) indexedBytes_ -= row->second.size;
    indexedBytes_ += file.size;
    row->second = std::move(file);
    diskGroups_[name.substr(0, 64)].insert(name);
}

bool ZorvaneSharePreviewCache::removeFile(const std::string& name) {
    const auto found = diskIndex_ ? diskIndex_->find(name) : decltype(diskIndex_->find(name)){};
    const bool indexed = diskIndex_ && found != diskIndex_->end();
    if (folder_.valid()) {
        // unlinkat removes a link itself; a folder under the name stays, and so does its row.
        if (::unlinkat(folder_.get(), name.c_str(), 0) != 0 && errno != ENOENT) return false;
    } else if (folderState(directory_) == FolderState::foreign) {
        return false;
    }
    if (indexed) {
        indexedBytes_ -= found->second.size;
        diskIndex_->erase(found);
    }
    if (auto members = diskGroups_.find(name.substr(0, 64)); members != diskGroups_.end()) {
        members->second.erase(name);
        if (members->second.empty()) diskGroups_.erase(members);
    }
    return true;
}

void ZorvaneSharePreviewCache::enforceLimits() {
    if (!diskIndex_) return;
    const Date now = now_();
    const double interval = limits_.maxAge < kAgeSweepInterval ? limits_.maxAge : kAgeSweepInterval;
    const bool sweepDue =
        !lastAgeSweep_ || now.secondsSince1970 - lastAgeSweep_->secondsSince1970 >= interval;
    if (sweepDue) {
        lastAgeSweep_ = now;
        std::vector<std::string> expired;
        for (const auto& [name, file] : *diskIndex_) {
            if (now.secondsSince1970 - file.created.secondsSince1970 >= limits_.maxAge ||
                file.size > limits_.entryBytes + kEntryFileOverhead) {
                expired.push_back(name);
            }
        }
        for (const std::string& name : expired) removeFile(name);
    }
    if (indexedBytes_ > limits_.diskBytes) {
        std::vector<std::pair<Date, std::string>> byAccess;
        byAccess.reserve(diskIndex_->size());
        for (const auto& [name, file] : *diskIndex_) byAccess.emplace_back(file.accessed, name);
        std::sort(byAccess.begin(), byAccess.end());
        for (const auto& [accessed, name] : byAccess) {
            if (indexedBytes_ <= limits_.diskBytes) break;
            // A file that cannot be deleted keeps counting; later ones go instead.
            removeFile(name);
        }
    }
}

// ---- Whole-cache operations ----

void ZorvaneSharePreviewCache::clear() {
    std::lock_guard lock(mutex_);
    cancelLoads();
    memory_.clear();
    memoryByGroup_.clear();
    memoryBytes_ = 0;
    diskIndex_.reset();
    diskGroups_.clear();
    indexedBytes_ = 0;
    lastAgeSweep_.reset();
    folder_.reset();

    struct stat info {};
    if (::lstat(directory_.c_str(), &info) != 0) {
        if (errno == ENOENT) return;
        throw fs::filesystem_error("Cannot inspect the preview cache", directory_,
                                   std::error_code(errno, std::system_category()));
    }
    if (!S_ISDIR(info.st_mode)) {
        // A link (or anything else) in the folder's place goes itself; what it points at stays.
        if (::unlink(directory_.c_str()) != 0 && errno != ENOENT) {
            throw fs::filesystem_error("Cannot remove the preview cache", directory_,
                                       std::error_code(errno, std::system_category()));
        }
        return;
    }
    fs::remove_all(directory_);
}

std::int64_t ZorvaneSharePreviewCache::measuredSize() {
    std::lock_guard lock(mutex_);
    loadIndexLocked(true);
    enforceLimits();
    return indexedBytes_;
}

void ZorvaneSharePreviewCache::remove(const ZorvaneSharePreviewCacheKey& key) {
    const auto [group, identifier] = storageNames(key);
    std::lock_guard lock(mutex_);
    removeFromMemory(memory_.find(key));
    loadIndexLocked(false);
    removeFile(fileName(group, identifier));
}

std::int64_t ZorvaneSharePreviewCache::indexedBytes() const {
    std::lock_guard lock(mutex_);
    return indexedBytes_;
}

std::size_t ZorvaneSharePreviewCache::waitingCallers() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [request, pending] : pending_) count += pending.load->waiters;
    return count;
}

std::int64_t ZorvaneSharePreviewCache::memoryBytes() const {
    std::lock_guard lock(mutex_);
    return memoryBytes_;
}

}  // namespace kestrune
