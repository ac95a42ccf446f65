#pragma once

#include "archive/FinderLivePhotoPair.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune {

// The blocking walks behind the archive tab's scans, for a worker task. They never follow a
// link to a folder (no loops, never outside the picked tree), take regular files only (FIFOs,
// devices and links are passed over) and look at the current task's cancellation once per
// entry, throwing CancellationError.
struct VessaFolderScan {
    static constexpr const char* kNoArchivesFound = "No .vessa files were found in this folder.";

    // The ".vessa" files (extension in any case) under `folder`, hidden entries skipped,
    // sorted by name as a file browser sorts them (digits by value). A folder that cannot be
    // read gives an empty list.
    static std::vector<std::filesystem::path> findVessaFiles(const std::filesystem::path& folder);

    // Pairs picked files or folders. The image and movie files among them are collected; then,
    // when they are meant as one pair (`asSinglePair`), are exactly two and no issues came
    // before, they are read as one pair, and a pairing error becomes the scan's one issue (the
    // PairingError text); otherwise they are grouped, after the issues given.
    static FinderLivePhotoBatchScan scanPairFiles(const std::vector<std::filesystem::path>& urls,
                                                  const std::vector<std::string>& issues, bool asSinglePair,
                                                  FinderPairingMode mode);
};

}  // namespace kestrune
