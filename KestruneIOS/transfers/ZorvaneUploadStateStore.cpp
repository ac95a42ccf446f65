/*
 * Keeps upload states on disk, one JSON file per state, named after its id. Nothing is cached: a
 * lookup prunes expired and damaged files, reads the directory again and picks the newest match
 * for a key and account. One mutex serialises the work on the directory within a store object.
 * Since the folder may hold files of other origin, deletion depends on the shape of the name or on
 * a record that matches it.
 */
#include "transfers/ZorvaneUploadStateStore.hpp"

#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/time/Date.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// A state file is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t maxStateFileBytes = 1024 * 1024;

// What a scan sees of one directory entry.
struct Entry {
    fs::path path;
    std::string name;
    std::string extension;  // without the dot
    std::string stem;
};

// The listing is complete before callers start to unlink, so removals do not disturb the
// iteration. A directory that cannot be opened gives an empty list, and an error on the way keeps
// the entries found so far.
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
    // Empty pieces are skipped: "0123456789abcdef.x.tmp" and the same name with a leading dot both
    // give "0123456789abcdef". A name made only of dots gives an empty string, which is not
    // id-shaped.
    while (start < name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
        if (end > start) return std::string(name.substr(start, end - start));
        start = end + 1;
    }
    return std::string();
}

bool isLeftoverTemporary(const Entry& entry) {
    return entry.extension == "tmp" && ZorvaneUploadStateStore::isIdShaped(firstNamePiece(entry.name));
}

// now - then without overflow: a damaged time far in the past counts as very old, one far in
// the future as brand new.
std::int64_t saturatingAge(std::int64_t now, std::int64_t then) {
    std::int64_t age = 0;
    // With now = 1000 and then at the smallest 64-bit value the subtraction overflows, and the age
    // becomes the largest value, beyond any smaller time limit.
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
    // Fractions of a millisecond are cut towards zero: 1.2345 seconds becomes 1234. NaN becomes 0,
    // since converting it to an integer is undefined.
    const double milliseconds = std::trunc(seconds * 1000.0);
    if (std::isnan(milliseconds)) return 0;
    // 2^63 is exact as a double; everything below it converts without overflow.
    if (milliseconds >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (milliseconds <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(milliseconds);
}

fs::path ZorvaneUploadStateStore::defaultDirectory() {
    const fs::path applicationSupport = DirectoryRoots::shared().dataHome();
    // Only the parent is created here; the store's own folder appears with the first save.
    createPrivateDirectories(applicationSupport);
    return applicationSupport / "KestruneIOS" / "upload-state";
}

bool ZorvaneUploadStateStore::isIdShaped(std::string_view name) {
    // Exactly 16 or 32 lower-case hex digits. Upper case is refused, and with no dot or slash
    // possible an id is always a single plain file name.
    if (name.size() != 16 && name.size() != 32) return false;
    for (char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool ZorvaneUploadStateStore::isStateFileName(const fs::path& fileName) {
    return fileName.extension() == ".json" && isIdShaped(fileName.stem().string());
}

void ZorvaneUploadStateStore::save(const ZorvaneUploadState& state) {
    // Refused before the lock and before any directory is created, so a bad id leaves no trace on
    // disk.
    if (!isIdShaped(state.stateId)) {
        throw std::invalid_argument("upload state id \"" + state.stateId + "\" cannot name a state file");
    }
    std::lock_guard lock(mutex_);
    createPrivateDirectories(directory_);
    const fs::path target = directory_ / (state.stateId + ".json");
    // The random part gives each save its own temporary. The leading id is what lets a later scan
    // recognise the file as a leftover if the save was interrupted.
    const fs::path temporary = directory_ / (state.stateId + "." + Uuid::random().toString() + ".tmp");
    const std::string text = state.encoded();
    writeFileAtomicallyVia(
        target, temporary,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<ZorvaneUploadState> ZorvaneUploadStateStore::loadState(const fs::path& file) {
    // Failures to read, decode or validate all end as an empty result, so one damaged file cannot
    // abort a scan of the others.
    try {
        const std::vector<std::uint8_t> bytes = readSmallFile(file, maxStateFileBytes);
        ZorvaneUploadState state = ZorvaneUploadState::decode(bytes);
        if (!state.isValid()) return std::nullopt;
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The caller holds mutex_. This also keeps the scan from taking the temporary of a save running in
// the same store for a leftover.
void ZorvaneUploadStateStore::pruneLocked() {
    const std::int64_t now = clock_();
    for (const Entry& entry : listDirectory(directory_)) {
        if (entry.extension == "tmp") {
            if (isLeftoverTemporary(entry)) unlinkQuietly(entry.path);
        } else if (entry.extension == "json") {
            const auto state = loadState(entry.path);
            if (!state) {
                // An unusable file is deleted only if its name is id-shaped; other JSON files in
                // the folder are left alone.
                if (isIdShaped(entry.stem)) unlinkQuietly(entry.path);
                continue;
            }
            // A record under another record's name is not this store's to expire.
            if (state->stateId != entry.stem) continue;
            const std::int64_t ttl = state->phase == ZorvaneUploadPhase::committed ? committedTTLMs_ : openTTLMs_;
            // An age equal to the limit is still kept. An update time in the future gives a
            // negative age, which does not exceed a limit of zero or more.
            if (saturatingAge(now, state->updatedAtMs) > ttl) unlinkQuietly(entry.path);
        }
    }
}

// The caller holds mutex_. Listing also clears leftovers and damaged files, but it does not test
// ages, which is why latestState() prunes first.
std::vector<ZorvaneUploadState> ZorvaneUploadStateStore::listStatesLocked() {
    std::vector<ZorvaneUploadState> states;
    for (const Entry& entry : listDirectory(directory_)) {
        if (entry.extension == "tmp") {
            if (isLeftoverTemporary(entry)) unlinkQuietly(entry.path);
        } else if (entry.extension == "json") {
            auto state = loadState(entry.path);
            if (!state) {
                if (isIdShaped(entry.stem)) unlinkQuietly(entry.path);
                continue;
            }
            // A copy stored under a different name is passed over, so a state is not listed twice.
            if (state->stateId == entry.stem) states.push_back(std::move(*state));
        }
    }
    return states;
}

std::optional<ZorvaneUploadState> ZorvaneUploadStateStore::latestState(Match match, std::string_view key,
                                                                       std::string_view accountId) {
    std::lock_guard lock(mutex_);
    pruneLocked();
    std::optional<ZorvaneUploadState> best;
    for (ZorvaneUploadState& state : listStatesLocked()) {
        const std::string& candidate = match == Match::sourceKey ? state.sourceKey : state.contentKey;
        // An empty account id matches nothing, not even a state whose own account id is empty.
        if (candidate != key || accountId.empty() || state.accountId != accountId) continue;
        // On equal times the state listed first stays, and the directory's order is not defined.
        // Moving out of the list is fine because it is a temporary of this loop.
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
    pruneLocked();
}

void ZorvaneUploadStateStore::deleteState(std::string_view stateId) {
    // Only an id names a file of ours; anything else could point outside the folder.
    if (!isIdShaped(stateId)) return;
    std::lock_guard lock(mutex_);
    // The result of unlink is ignored, so deleting a state that has no file does nothing.
    unlinkQuietly(directory_ / (std::string(stateId) + ".json"));
}

void ZorvaneUploadStateStore::removeAll() {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : listDirectory(directory_)) {
        if (entry.extension == "tmp") {
            if (isLeftoverTemporary(entry)) unlinkQuietly(entry.path);
        } else if (entry.extension == "json") {
            // An id-shaped name is enough, so damaged files go as well without being read. Other
            // names are deleted only when the file holds a valid state with that very id, because
            // the listing accepts those too.
            if (isIdShaped(entry.stem)) {
                unlinkQuietly(entry.path);
            } else if (const auto state = loadState(entry.path); state && state->stateId == entry.stem) {
                unlinkQuietly(entry.path);
            }
        }
    }
}

}  // namespace kestrune
