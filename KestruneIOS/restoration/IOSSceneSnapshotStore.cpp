/*
 * Stores each scene's snapshot as one file in a private directory. load turns a std::exception or
 * a mismatch into nullopt and brings oversized values back into range, while save lets exceptions
 * reach its caller and remove swallows them.
 */
#include "restoration/IOSSceneSnapshotStore.hpp"

#include "platform/crypto/Sha256.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"

namespace kestrune {

namespace fs = std::filesystem;

IOSSceneSnapshotStore::IOSSceneSnapshotStore(std::optional<fs::path> directory)
    : directory_(directory ? std::move(*directory) : defaultDirectory()) {}

fs::path IOSSceneSnapshotStore::defaultDirectory() {
    return DirectoryRoots::shared().dataHome() / "Kestrune" / "SceneRestoration";
}

fs::path IOSSceneSnapshotStore::fileURL(std::string_view sceneID) const {
    // The hash gives a fixed-length name of hex digits, so slashes or great length in a scene ID
    // cannot affect the path.
    const Sha256Digest digest = Sha256::of(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sceneID.data()), sceneID.size()));
    return directory_ / (hexLower(digest) + ".json");
}

std::optional<IOSSceneSnapshot> IOSSceneSnapshotStore::load(std::string_view sceneID,
                                                            std::string_view accountID) const {
    try {
        // One byte past the cap is enough to tell an oversized file.
        const std::vector<std::uint8_t> bytes = readRegularFilePrefix(fileURL(sceneID), maxFileBytes + 1);
        if (bytes.size() > maxFileBytes) return std::nullopt;
        IOSSceneSnapshot snapshot = IOSSceneSnapshot::decode(bytes);
        if (snapshot.version != IOSSceneSnapshot::currentVersion) return std::nullopt;
        // A record of another account counts as absent, so its state is not shown under this one.
        if (snapshot.accountID != accountID) return std::nullopt;
        snapshot.photoColumns = IOSSceneSnapshot::clampedPhotoColumns(snapshot.photoColumns);
        if (snapshot.collectionPath.size() > IOSSceneSnapshot::maxCollectionPathLength) {
            // A path that is too long keeps its leading levels, and the rest of the snapshot is
            // still used.
            snapshot.collectionPath.resize(IOSSceneSnapshot::maxCollectionPathLength);
        }
        return snapshot;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void IOSSceneSnapshotStore::save(const IOSSceneSnapshot& snapshot, std::string_view sceneID) const {
    createPrivateDirectories(directory_.parent_path());
    ensureOwnedPrivateDirectory(directory_);
    const std::string text = snapshot.encoded();
    // load would refuse a file over the cap, so nothing is written and an earlier file stays as it
    // was.
    if (text.size() > maxFileBytes) return;
    writeFileAtomically(fileURL(sceneID), text, 0600);
}

void IOSSceneSnapshotStore::remove(std::string_view sceneID) const {
    try {
        removeFileQuietly(fileURL(sceneID));
    } catch (...) {
        // Hashing the key cannot fail in practice; removal never reports anything.
    }
}

}  // namespace kestrune
