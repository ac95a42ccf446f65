/*
 * Keeps each scene's snapshot in its own JSON file, found by hashing the scene key. Loading,
 * saving at once and removing first wait on the shared writer for that file, then work on the
 * calling thread; saveSoon encodes there too but queues the disk work. Both ways of saving end in
 * writeSnapshotFile.
 */
#include "restoration/SceneSnapshotStore.hpp"

#include "restoration/SceneSnapshotWriter.hpp"

#include "platform/crypto/Sha256.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"

namespace kestrune {

namespace fs = std::filesystem;

SceneSnapshotStore::SceneSnapshotStore(std::optional<fs::path> directory)
    : directory_(directory ? std::move(*directory) : defaultDirectory()) {}

fs::path SceneSnapshotStore::defaultDirectory() {
    return DirectoryRoots::shared().dataFolder() / "SceneRestoration";
}

fs::path SceneSnapshotStore::fileURL(std::string_view sceneID) const {
    // Hashing gives a name of fixed length, so a slash in the key or a very long key cannot change
    // the path's shape.
    const Sha256Digest digest = Sha256::of(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sceneID.data()), sceneID.size()));
    return directory_ / (hexLower(digest) + ".json");
}

std::optional<SceneSnapshot> SceneSnapshotStore::load(std::string_view sceneID,
                                                            std::string_view accountID) const {
    try {
        const fs::path file = fileURL(sceneID);
        SceneSnapshotWriter::shared().finish(file);
        // One byte past the cap is enough to tell an oversized file.
        const std::vector<std::uint8_t> bytes = readRegularFilePrefix(file, maxFileBytes + 1);
        if (bytes.size() > maxFileBytes) return std::nullopt;
        SceneSnapshot snapshot = SceneSnapshot::decode(bytes);
        if (snapshot.version != SceneSnapshot::currentVersion) return std::nullopt;
        if (snapshot.accountID != accountID) return std::nullopt;
        // An out-of-range count is corrected, not refused: a stored 14 loads as 10.
        snapshot.photoColumns = SceneSnapshot::clampedPhotoColumns(snapshot.photoColumns);
        // Outermost levels come first, so a path of 11 keeps its first 8 and loses the 3 deepest.
        if (snapshot.collectionPath.size() > SceneSnapshot::maxCollectionPathLength) {
            snapshot.collectionPath.resize(SceneSnapshot::maxCollectionPathLength);
        }
        return snapshot;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

void writeSnapshotFile(const fs::path& directory, const fs::path& file, const std::string& text) {
    createPrivateDirectories(directory.parent_path());
    ensureOwnedPrivateDirectory(directory);
    writeFileAtomically(file, text, 0600);
}

}  // namespace

void SceneSnapshotStore::save(const SceneSnapshot& snapshot, std::string_view sceneID) const {
    const fs::path file = fileURL(sceneID);
    // Without this wait an older queued write could land after this one and bring its text back.
    SceneSnapshotWriter::shared().finish(file);
    const std::string text = snapshot.encoded();
    if (text.size() > maxFileBytes) return;
    writeSnapshotFile(directory_, file, text);
}

void SceneSnapshotStore::saveSoon(const SceneSnapshot& snapshot, std::string_view sceneID) const {
    // Encoding here fixes the text at the time of the call, so later changes to the snapshot do
    // not reach the queued write.
    std::string text = snapshot.encoded();
    if (text.size() > maxFileBytes) return;
    const fs::path file = fileURL(sceneID);
    // The task owns copies of both paths and the text, since it may run after this store is gone.
    SceneSnapshotWriter::shared().enqueue(
        file, [directory = directory_, file, text = std::move(text)] { writeSnapshotFile(directory, file, text); });
}

void SceneSnapshotStore::remove(std::string_view sceneID) const {
    try {
        const fs::path file = fileURL(sceneID);
        SceneSnapshotWriter::shared().finish(file);
        removeFileQuietly(file);
    } catch (...) {
        // Hashing the key cannot fail in practice; removal never reports anything.
    }
}

}  // namespace kestrune
