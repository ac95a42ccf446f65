/*
 * Copies picked items into a staging folder and gathers the staged files and the failures in
 * separate lists. For an item, a type is chosen from its registered ones, the provider delivers a
 * temporary file in that type, and the copy is made inside the callback, while that file still
 * exists. The file name is cleaned as the last step, after the extension has been added.
 */
#include "vessa/PhotoVideoPairStaging.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "archive/KestruneError.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "platform/text/TextOrdering.hpp"
#include "vessa/VessaErrors.hpp"

namespace kestrune {

namespace fs = std::filesystem;

PhotoVideoPairStaging::LoadResult PhotoVideoPairStaging::loadPairFiles(
    const std::vector<std::shared_ptr<PairItemProvider>>& providers, const fs::path& folder) {
    LoadResult result;
    for (std::size_t index = 0; index < providers.size(); ++index) {
        checkCancellation();
        const fs::path itemDirectory = itemFolder(folder, index);
        createPrivateDirectories(itemDirectory);
        PairItemProvider& provider = *providers[index];
        try {
            // Only successes are added, so positions in files can differ from those in providers:
            // if item 0 of two fails, files[0] is item 1, in sub-folder "1".
            result.files.push_back(stage(provider, itemDirectory));
        } catch (const std::exception& error) {
            // Without this test a cancelled copy would be listed as a failed item.
            if (isCancellation(error)) throw;
            result.issues.push_back(provider.suggestedName().value_or("?") + ": " + localizedDescription(error));
        }
    }
    return result;
}

fs::path PhotoVideoPairStaging::stage(PairItemProvider& provider, const fs::path& folder) {
    std::optional<FileType> chosen;
    std::string chosenIdentifier;
    const std::vector<std::string> types = provider.registeredContentTypes();
    // The outer loop puts movies first whatever order the item lists: for an image type followed
    // by a movie type, the first pass skips the image and takes the movie. A type that conforms to
    // both counts as an image, and identifiers the table does not know are passed over.
    for (const bool movies : {true, false}) {
        for (const auto& identifier : types) {
            const auto type = fileTypeForIdentifier(identifier);
            if (!type) continue;
            const bool fits = movies ? (type->conformsToMovie && !type->conformsToImage) : type->conformsToImage;
            if (fits) {
                chosen = type;
                chosenIdentifier = identifier;
                break;
            }
        }
        if (chosen) break;
    }
    const std::optional<std::string> suggested = provider.suggestedName();
    if (!chosen) {
        throw KestruneError::finderPairSelectionInvalid(suggested.value_or("?") + " is neither an image nor a movie.");
    }

    // Stays empty when the provider returns without calling back, which is how a missing delivery
    // is noticed below.
    std::optional<fs::path> staged;
    provider.loadFileRepresentation(chosenIdentifier, [&](const fs::path& delivered) {
        const fs::path destination = folder / stagedFileName(suggested, *chosen, delivered);
        if (!copyRegularFileExclusively(delivered, destination, 0600)) {
            throw FileCopyError("The file \"" + destination.filename().string() + "\" already exists.", destination,
                                std::make_error_code(std::errc::file_exists));
        }
        staged = destination;
    });
    if (!staged) throw KestruneError::ioFailure("Photos did not return the selected original file.");
    return *staged;
}

fs::path PhotoVideoPairStaging::itemFolder(const fs::path& folder, std::size_t index) {
    return folder / std::to_string(index);
}

std::string PhotoVideoPairStaging::stagedFileName(const std::optional<std::string>& suggestedName,
                                                     const FileType& type, const fs::path& temporaryURL) {
    const std::string extension =
        type.preferredExtension.empty() ? pathExtension(lastPathComponent(temporaryURL)) : type.preferredExtension;
    std::string name;
    if (suggestedName && !suggestedName->empty()) {
        name = *suggestedName;
        // With the extension "jpeg", "IMG_1.JPEG" stays as it is, while "IMG_1.JPG" becomes
        // "IMG_1.JPG.jpeg".
        if (!extension.empty() && !equalsIgnoringCaseLiterally(pathExtension(name), extension)) {
            name += "." + extension;
        }
    } else {
        name = lastPathComponent(temporaryURL);
    }
    return sanitizedFileName(name);
}

std::string PhotoVideoPairStaging::sanitizedFileName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        if (c == '/' || c == ':' || c == '\\') c = '-';
    }
    // Only a whole name of this kind is replaced: "a/.." has already become "a-.." and is kept.
    if (safe.empty() || safe == "." || safe == "..") return "Untitled";
    return safe;
}

}  // namespace kestrune
