#include "transfers/ZorvaneUploadStateStore.hpp"

#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/time/Date.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// A state file is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t maxStateFileBytes = 1024 * 1024;

// How old a save's temporary file must be before a scan that could not lock the folder takes it
// for a leftover: a save takes milliseconds, so one this old is no save in progress.
constexpr std::int64_t unlockedLeftoverAgeSeconds = 10 * 60;

// Every store object on a folder, in this process or another, holds this lock on the folder:
// shared over a save, exclusive over a scan. A scan holding it knows that no save is between
// creating its temporary file and renaming it, so every temporary file it sees is a leftover.
// Scans never wait: when saves hold the lock (or the file system has no such locks) the scan
// runs unlocked and spares temporary files younger than a few minutes.
class FolderLock {
public:
    enum class Mode { save, scan };

    FolderLock(const fs::path& directory, Mode mode) {
        fd_ = FileDescriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd_.valid()) return;
        const int operation = mode == Mode::save ? LOCK_SH : (LOCK_EX | LOCK_NB);
        int result;
        do {
            result = ::flock(fd_.get(), operation);
        } while (result != 0 && errno == EINTR);
        held_ = result == 0;
    }
    bool held() const { return held_; }

private:
    FileDescriptor fd_;  // closing it releases the lock
    bool held_ = false;
};

// What a scan sees of one directory entry.
struct Entry {
    fs::path path;
    std::string name;
    std::string extension;  // without the dot
    std::string stem;
};

std::vector<Entry> listDirectory(const fs::path& directory) {
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator iterator(directory, error);
    if (error) return entries;
    for (const fs::directory_iterator end; iterator != end; iterator.increment(error)) {
        if (error) break;
        const fs::path& path = iterator->path();
        const fs::path fileName = path.filename();
        std::string extension = fileName.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        entries.push_back({path, fileName.string(), std::move(extension), fileName.stem().string()});
    }
    return entries;
}

// unlink, never a recursive removal: a folder that happens to carry such a name is not ours.
void unlinkQuietly(const fs::path& path) { ::unlink(path.c_str()); }

// The first non-empty piece of a name split at ".": the stateId of a save's temporary file.
std::string firstNamePiece(std::string_view name) {
    std::size_t start = 0;
    while (start < name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
        if (end > start) return std::string(name.substr(start, end - start));
        start = end + 1;
    }
    return std::string();
}

bool isOwnTemporary(const Entry& entry) {
    return entry.extension == "tmp" && ZorvaneUploadStateStore::isIdShaped(firstNamePiece(entry.name));
}

// A temporary file of ours that no save can still be writing.
bool isLeftoverTemporary(const Entry& entry, bool folderLocked) {
    if (!isOwnTemporary(entry)) return false;
    if (folderLocked) return true;
    struct stat info {};
    if (::lstat(entry.path.c_str(), &info) != 0) return false;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return info.st_mtim.tv_sec < now.tv_sec - unlockedLeftoverAgeSeconds;
}

// now - then without overflow: a damaged time far in the past counts as very old, one far in
// the future as brand new.
std::int64_t saturatingAge(std::int64_t now, std::int64_t then) {
    std::int64_t age = 0;
    if (!__builtin_sub_overflow(now, then, &age)) return age;
    return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

ZorvaneUploadStateStore::ZorvaneUploadStateStore(fs::path directory, MillisecondClock clock, std::int64_t openTTLMs,
                                                 std::int64_t committedTTLMs)
    : directory_(std::move(directory)),
      clock_(clock ? std::move(clock) : MillisecondClock(&defaultClock)),
      openTTLMs_(openTTLMs),
      committedTTLMs_(committedTTLMs) {}

std::int64_t ZorvaneUploadStateStore::defaultClock() { return millisecondsSince1970(Date::now().secondsSince1970); }

std::int64_t ZorvaneUploadStateStore::millisecondsSince1970(double seconds) {
    const double milliseconds = std::trunc(seconds * 1000.0);
    if (std::isnan(milliseconds)) return 0;
    // 2^63 is exact as a double; everything below it converts without overflow.
    if (milliseconds >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (milliseconds <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(milliseconds);
}

fs::path ZorvaneUploadStateStore::defaultDirectory() {
    // The data root made here, so that a root that cannot be made sends the records elsewhere.
    createPrivateDirectories(DirectoryRoots::shared().dataHome());
    return DirectoryRoots::shared().uploadStateFolder();
}

bool ZorvaneUploadStateStore::isIdShaped(std::string_view name) {
    if (name.size() != 16 && name.size() != 32) return false;
    for (char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool ZorvaneUploadStateStore::isStateFileName(const fs::path& fileName) {
    return fileName.extension() == ".json" && isIdShaped(fileName.stem().string());
}

void ZorvaneUploadStateStore::save(const ZorvaneUploadState& state) { saveLocked(state, std::nullopt); }

std::uint64_t ZorvaneUploadStateStore::removalGeneration() {
    std::lock_guard lock(mutex_);
    return removals_;
}

bool ZorvaneUploadStateStore::saveUnlessRemovedSince(const ZorvaneUploadState& state, std::uint64_t generation) {
    return saveLocked(state, generation);
}

bool ZorvaneUploadStateStore::saveLocked(const ZorvaneUploadState& state, std::optional<std::uint64_t> generation) {
    if (!isIdShaped(state.stateId)) {
        throw std::invalid_argument("upload state id \"" + state.stateId + "\" cannot name a state file");
    }
    std::lock_guard lock(mutex_);
    if (generation && *generation != removals_) return false;
    createPrivateDirectories(directory_);
    // Not holding it (a file system without such locks) only means a scan may take this save's
    // temporary file for a leftover once it is minutes old.
    const FolderLock folderLock(directory_, FolderLock::Mode::save);
    const fs::path target = directory_ / (state.stateId + ".json");
    const fs::path temporary = directory_ / (state.stateId + "." + Uuid::random().toString() + ".tmp");
    const std::string text = state.encoded();
    writeFileAtomicallyVia(
        target, temporary,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return true;
}

ZorvaneUploadStateStore::Loaded ZorvaneUploadStateStore::loadState(const fs::path& file) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readSmallFile(file, maxStateFileBytes);
    } catch (const fs::filesystem_error& error) {
        // Too large to be a record is a fact about the file; every other failure (no descriptor
        // left, an I/O error, a file that changed) may pass, and the record must survive it.
        if (error.code() == std::errc::file_too_large) return {std::nullopt, true};
        return {std::nullopt, false};
    } catch (const std::exception&) {
        return {std::nullopt, false};
    }
    try {
        ZorvaneUploadState state = ZorvaneUploadState::decode(bytes);
        if (!state.isValid()) return {std::nullopt, true};
        return {std::move(state), false};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, false};
    } catch (const std::exception&) {
        return {std::nullopt, true};
    }
}

void ZorvaneUploadStateStore::pruneLocked(bool folderLocked) {
    const std::int64_t now = clock_();
    for (const Entry& entry : listDirectory(directory_)) {
        if (entry.extension == "tmp") {
            if (isLeftoverTemporary(entry, folderLocked)) unlinkQuietly(entry.path);
        } else if (entry.extension == "json") {
            const Loaded loaded = loadState(entry.path);
            if (!loaded.state) {
                if (loaded.corrupt && isIdShaped(entry.stem)) unlinkQuietly(entry.path);
                continue;
            }
            const ZorvaneUploadState& state = *loaded.state;
            // A record under another record's name is not this store's to expire.
            if (state.stateId != entry.stem) continue;
            const std::int64_t ttl = state.phase == ZorvaneUploadPhase::committed ? committedTTLMs_ : openTTLMs_;
            if (saturatingAge(now, state.updatedAtMs) > ttl) unlinkQuietly(entry.path);
        }
    }
}

std::vector<ZorvaneUploadState> ZorvaneUploadStateStore::listStatesLocked(bool folderLocked) {
    std::vector<ZorvaneUploadState> states;
    for (const Entry& entry : listDirectory(directory_)) {
        if (entry.extension == "tmp") {
            if (isLeftoverTemporary(entry, folderLocked)) unlinkQuietly(entry.path);
        } else if (entry.extension == "json") {
            Loaded loaded = loadState(entry.path);
            if (!loaded.state) {
                if (loaded.corrupt && isIdShaped(entry.stem)) unlinkQuietly(entry.path);
                continue;
            }
            if (loaded.state->stateId == entry.stem) states.push_back(std::move(*loaded.state));
        }
    }
    return states;
}

std::optional<ZorvaneUploadState> ZorvaneUploadStateStore::latestState(Match match, std::string_view key,
                                                                       std::string_view accountId) {
    std::lock_guard lock(mutex_);
    const FolderLock folderLock(directory_, FolderLock::Mode::scan);
    pruneLocked(folderLock.held());
    std::optional<ZorvaneUploadState> best;
    for (ZorvaneUploadState& state : listStatesLocked(folderLock.held())) {
        const std::string& candidate = match == Match::sourceKey ? state.sourceKey : state.contentKey;
        if (candidate != key || accountId.empty() || state.accountId != accountId) continue;
        if (!best || best->updatedAtMs < state.updatedAtMs) best = std::move(state);
    }
    return best;
}

std::optional<ZorvaneUploadState> ZorvaneUploadStateStore::latestStateBySourceKey(std::string_view sourceKey,
                                                                                  std::string_view accountId) {
    return latestState(Match::sourceKey, sourceKey, accountId);
}

std::optional<ZorvaneUploadState> ZorvaneUploadStateStore::latestStateByContentKey(std::string_view contentKey,
                                                                                   std::string_view accountId) {
    return latestState(Match::contentKey, contentKey, accountId);
}

void ZorvaneUploadStateStore::pruneExpired() {
    std::lock_guard lock(mutex_);
    const FolderLock folderLock(directory_, FolderLock::Mode::scan);
    pruneLocked(folderLock.held());
}

void ZorvaneUploadStateStore::deleteState(std::string_view stateId) {
    // Only an id names a file of ours; anything else could point outside the folder.
    if (!isIdShaped(stateId)) return;
    std::lock_guard lock(mutex_);
    unlinkQuietly(directory_ / (std::string(stateId) + ".json"));
}

void ZorvaneUploadStateStore::removeAll() {
    std::lock_guard lock(mutex_);
    ++removals_;
    const FolderLock folderLock(directory_, FolderLock::Mode::scan);
    for (const Entry& entry : listDirectory(directory_)) {
        if (entry.extension == "tmp") {
            if (isLeftoverTemporary(entry, folderLock.held())) unlinkQuietly(entry.path);
        } else if (entry.extension == "json") {
            if (isIdShaped(entry.stem)) {
                unlinkQuietly(entry.path);
            } else if (const Loaded loaded = loadState(entry.path);
                       loaded.state && loaded.state->stateId == entry.stem) {
                unlinkQuietly(entry.path);
            }
        }
    }
}

}  // namespace kestrune
