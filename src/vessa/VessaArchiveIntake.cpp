/*
 * Copies .vessa archives into folders of the app before they are used further. Where this code
 * makes the copy itself, the extension is tested first, so a wrong file costs neither a folder nor
 * a read. Import folders come from VessaWindowFolders, which goes on holding them after a
 * successful copy.
 */
#include "vessa/VessaArchiveIntake.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "archive/VessaPlaybackExtractor.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "platform/text/TextOrdering.hpp"
#include "platform/types/TypeIdentifier.hpp"
#include "vessa/VessaBrowsingStore.hpp"
#include "vessa/VessaWorkDirectories.hpp"
#include "vessa/VessaWindowFolders.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

void requireArchiveExtension(const fs::path& url) {
    if (!VessaArchiveIntake::hasArchiveExtension(url)) {
        throw VessaPlaybackError::invalidArchive(VessaArchiveIntake::kWrongExtensionReason);
    }
}

// A new "<UUID>.vessa" in `folder`; a name that happens to exist is passed over.
fs::path copyUnderNewName(const fs::path& source, const fs::path& folder) {
    // A false result means the name was taken, so another UUID is drawn; other failures leave the
    // loop as exceptions.
    while (true) {
        const fs::path destination = folder / (Uuid::random().toString() + ".vessa");
        if (copyRegularFileExclusively(source, destination, 0600)) return destination;
    }
}

}  // namespace

bool VessaArchiveIntake::hasArchiveExtension(const fs::path& url) {
    // Only the last extension counts: "trip.VESSA" passes, "trip.vessa.zip" does not.
    return lowercased(pathExtension(lastPathComponent(url))) == "vessa";
}

fs::path VessaArchiveIntake::copyExternalArchive(const fs::path& url, VessaWindowFolders& folders) {
    requireArchiveExtension(url);
    const fs::path folder = folders.make(VessaWorkDirectories::kImports);
    try {
        const fs::path copy = folder / lastPathComponent(url);
        if (!copyRegularFileExclusively(url, copy, 0600)) {
            throw FileCopyError("The file \"" + copy.filename().string() + "\" already exists.", copy,
                                std::make_error_code(std::errc::file_exists));
        }
        return copy;
    } catch (...) {
        // The caller never learns the folder's path when the copy fails, so it has to be released
        // here.
        folders.release(folder);
        throw;
    }
}

fs::path VessaArchiveIntake::copyExportedArchive(const fs::path& url, const VessaBrowsingStore* store,
                                                    VessaWindowFolders& folders) {
    // The store takes over completely: the extension test and the import folder below are both
    // skipped.
    if (store != nullptr) return store->keepArchive(url);
    requireArchiveExtension(url);
    const fs::path folder = folders.make(VessaWorkDirectories::kImports);
    try {
        return copyUnderNewName(url, folder);
    } catch (...) {
        folders.release(folder);
        throw;
    }
}

fs::path VessaArchiveIntake::copyForRestore(const fs::path& file, const fs::path& workFolder) {
    requireArchiveExtension(file);
    // There is no folder to release on failure, as workFolder belongs to the caller.
    return copyUnderNewName(file, workFolder);
}

}  // namespace kestrune
