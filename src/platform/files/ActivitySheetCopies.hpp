#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrune {

// Save a Copy… of the activity sheet: copies of shared files in a folder the user chose, each
// under a name that takes nothing away from what is there already.
class ActivitySheetCopies {
public:
    // (files copied so far, files in all), after each file.
    using Progress = std::function<void(std::size_t copied, std::size_t total)>;

    // The n-th name tried for a copy of `fileName` (n from 1): "a.vessa", "a-2.vessa",
    // "a-3.vessa", …; the number goes before the last extension, and a name whose only dot leads
    // it (".profile") has no extension.
    static std::filesystem::path candidateName(const std::filesystem::path& fileName, unsigned long long n);

    // Copies every file into `folder`, in order, each under its first free candidate name (of
    // its name in `names` where that has one, else of its own), with the user's usual
    // permissions. Each copy is written unseen and takes its name only when complete, never
    // replacing anything (a dangling link included), so a process killed meanwhile leaves nothing
    // under that name. All or nothing: on a failure, and on the current task's cancellation, the
    // copies this call made are removed again and the error (a FileCopyError, or
    // CancellationError unchanged) is thrown. Returns where the copies went.
    static std::vector<std::filesystem::path> save(const std::vector<std::filesystem::path>& files,
                                                   const std::filesystem::path& folder,
                                                   const Progress& progress = {},
                                                   const std::vector<std::string>& names = {});
};

}  // namespace kestrune
