#pragma once

#include "platform/types/TypeIdentifier.hpp"
#include "vessa/PairItemProvider.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// Turns the items picked in the pair picker into files the pair scan can read: item i goes to
// the sub-folder "<i>" of the staging folder, so equal names never collide.
struct PhotoVideoPairStaging {
    struct LoadResult {
        // The staged files, in item order.
        std::vector<std::filesystem::path> files;
        // "<suggested name or ?>: <error text>" for each item that could not be staged.
        std::vector<std::string> issues;

        bool operator==(const LoadResult&) const = default;
    };

    // Stages every item in order. A failed item becomes an issue and the others go on; a
    // sub-folder that cannot be created ends the load with its error, and cancellation (looked
    // at before each item and during each copy) throws CancellationError. Files already staged
    // stay; the caller removes the whole staging folder.
    static LoadResult loadPairFiles(const std::vector<std::shared_ptr<PairItemProvider>>& providers,
                                    const std::filesystem::path& folder);

    // Stages one item into `folder` and returns the file: the first registered type that is a
    // movie, else the first that is an image (an item offering both is staged as its movie).
    // Throws KestruneError finderPairSelectionInvalid for an item that is neither, ioFailure when
    // no file was delivered, FileCopyError when the delivered file is not a regular file or cannot
    // be copied.
    static std::filesystem::path stage(PairItemProvider& provider, const std::filesystem::path& folder);

    // "<folder>/<index>".
    static std::filesystem::path itemFolder(const std::filesystem::path& folder, std::size_t index);

    // The suggested name, given the type's extension when it carries another one (compared
    // without regard to case), else the delivered file's name; then made safe.
    static std::string stagedFileName(const std::optional<std::string>& suggestedName, const FileType& type,
                                      const std::filesystem::path& temporaryURL);

    // "/", ":" and "\" become "-" (empty parts stay: "a//b" gives "a--b"); an empty result,
    // "." or ".." becomes "Untitled".
    static std::string sanitizedFileName(const std::string& name);
};

}  // namespace kestrune
