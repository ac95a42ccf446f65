#pragma once

#include "transfers/ZorvaneUploadState.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The persisted states of resumable uploads, one "<stateId>.json" file each in one folder.
// Saves are atomic, lookups find the newest record of a source or a content, old records
// expire by age and phase, and sign-out wipes them all. The folder may hold files of others
// ("pending-download-link.json"): the store deletes only files of its own making, recognised by
// an id-shaped name or a valid record named after its own stateId.
//
// Each operation holds this object's lock throughout. Store objects on one folder (in one process
// or several) share a lock on the folder, so a scan never takes another store's save in progress
// for a leftover; every state file stays whole. A file that cannot be read for the moment is
// left as it is. Only save() throws.
class ZorvaneUploadStateStore {
public:
    // Milliseconds since 1970.
    using MillisecondClock = std::function<std::int64_t()>;

    static constexpr std::int64_t defaultOpenTTLMs = 604'800'000;         // 7 days
    static constexpr std::int64_t defaultCommittedTTLMs = 2'592'000'000;  // 30 days

    explicit ZorvaneUploadStateStore(std::filesystem::path directory, MillisecondClock clock = &defaultClock,
                                     std::int64_t openTTLMs = defaultOpenTTLMs,
                                     std::int64_t committedTTLMs = defaultCommittedTTLMs);
    ZorvaneUploadStateStore(const ZorvaneUploadStateStore&) = delete;
    ZorvaneUploadStateStore& operator=(const ZorvaneUploadStateStore&) = delete;

    // The wall clock in whole milliseconds since 1970, truncated toward zero.
    static std::int64_t defaultClock();
    // Seconds since 1970 as whole milliseconds, truncated toward zero and held to the 64-bit range.
    static std::int64_t millisecondsSince1970(double seconds);
    // <data home>/KestruneIOS/upload-state; the data home is created when missing. Throws the
    // platform file error when it cannot be.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const { return directory_; }
    std::int64_t openTTLMs() const { return openTTLMs_; }
    std::int64_t committedTTLMs() const { return committedTTLMs_; }

    // Writes the record as its state file, replacing an older one whole. The caller sets
    // updatedAtMs. Throws the file system's or the encoder's error, leaving the previous file as it
    // was; a stateId that is not id-shaped is refused (std::invalid_argument) before anything is
    // written, since it names a file.
    void save(const ZorvaneUploadState& state);
    // Counts removeAll() calls: what an upload reads when it begins.
    std::uint64_t removalGeneration();
    // save(), unless removeAll() ran since `generation` was read: then nothing is written and the
    // answer is false. An upload overtaken by a sign-out thus never brings its record back.
    bool saveUnlessRemovedSince(const ZorvaneUploadState& state, std::uint64_t generation);

    // Prunes, then the valid record of that source (or content) and account with the greatest
    // updatedAtMs; on equal times the one listed first. An empty account id finds nothing.
    std::optional<ZorvaneUploadState> latestStateBySourceKey(std::string_view sourceKey, std::string_view accountId);
    std::optional<ZorvaneUploadState> latestStateByContentKey(std::string_view contentKey, std::string_view accountId);

    // Deletes records older than their phase's lifetime (a record exactly that old stays),
    // unreadable id-shaped files and leftovers of interrupted saves.
    void pruneExpired();
    // Removes the state file of `stateId`; a missing file or any error is ignored.
    void deleteState(std::string_view stateId);
    // Deletes every state file and leftover of this store's making; everything else stays.
    void removeAll();

    // Exactly 16 or 32 lower-case hex characters.
    static bool isIdShaped(std::string_view name);
    // Extension "json" and an id-shaped stem. Kept though uncalled: the named rule that the listing
    // applies in place.
    static bool isStateFileName(const std::filesystem::path& fileName);

private:
    enum class Match { sourceKey, contentKey };

    // What reading one file gave: a valid record, or none; `corrupt` when the file itself is
    // wrong (its whole bytes do not decode into a valid record, or it is far too large), not
    // when it merely could not be read this time.
    struct Loaded {
        std::optional<ZorvaneUploadState> state;
        bool corrupt = false;
    };

    bool saveLocked(const ZorvaneUploadState& state, std::optional<std::uint64_t> generation);
    std::optional<ZorvaneUploadState> latestState(Match match, std::string_view key, std::string_view accountId);
    // `folderLocked`: this store holds the folder's scan lock, so no save is in progress.
    void pruneLocked(bool folderLocked);
    std::vector<ZorvaneUploadState> listStatesLocked(bool folderLocked);
    static Loaded loadState(const std::filesystem::path& file);

    const std::filesystem::path directory_;
    const MillisecondClock clock_;
    const std::int64_t openTTLMs_;
    const std::int64_t committedTTLMs_;
    std::mutex mutex_;
    std::uint64_t removals_ = 0;
};

}  // namespace kestrune
