#pragma once

#include "restoration/SceneSnapshot.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrune {

// The windows' snapshot files: one JSON file per scene key, named by the key's SHA-256, at most
// 64 KiB, written atomically as 0600 files in a 0700 folder. The bound on the size keeps reads
// cheap enough for the user-interface thread; the windows' saves go through saveSoon, which leaves
// the file work to the process's snapshot writer. Every other call first waits for the file's
// queued write, so any store on the same folder reads what was last saved.
class SceneSnapshotStore {
public:
    static constexpr std::size_t maxFileBytes = 65'536;

    // The default folder when none is given.
    explicit SceneSnapshotStore(std::optional<std::filesystem::path> directory = std::nullopt);

    // <data home>/Kestrune/SceneRestoration.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const { return directory_; }

    // <directory>/<64 lower-case hex digits of SHA-256(key)>.json
    std::filesystem::path fileURL(std::string_view sceneID) const;

    // The key's snapshot when its file is a regular file (a link is not followed) of at most
    // 64 KiB that decodes, has version 1 and belongs to `accountID`; the column count clamped and
    // the path cut to 8 levels. Every problem gives no value and leaves the file as it is.
    std::optional<SceneSnapshot> load(std::string_view sceneID, std::string_view accountID) const;

    // Creates the folder, encodes and replaces the key's file whole. A snapshot whose text would
    // exceed 64 KiB is skipped without an error, keeping the previous file. Throws the file
    // system's or the encoder's error (a non-finite number among them) before changing the file.
    void save(const SceneSnapshot& snapshot, std::string_view sceneID) const;
    // The same, with the encoding (and its error) here and the file work queued on the writer,
    // where a failure keeps the previous file and is not reported.
    void saveSoon(const SceneSnapshot& snapshot, std::string_view sceneID) const;

    // Deletes the key's file; every failure is ignored.
    void remove(std::string_view sceneID) const;

private:
    std::filesystem::path directory_;
};

}  // namespace kestrune
