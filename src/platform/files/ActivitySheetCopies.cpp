/*
 * Copies a list of files into a folder, giving each a name not yet in use there, and treats the
 * list as one unit. Each finished copy is recorded with its file identity; an error, a
 * cancellation or a throwing progress callback removes the recorded copies before the exception
 * goes on. Only after the whole list has succeeded is the folder synced and the list of
 * destinations returned, in the order of the input.
 */
#include "platform/files/ActivitySheetCopies.hpp"

#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "platform/files/SafeFile.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Far more copies of one name than anyone keeps; beyond it the folder is not worth searching.
constexpr unsigned long long kMaximumAttempts = 10'000;

// Device and inode together identify the file itself, so cleanup can tell it from another file
// that has since taken its path.
struct MadeCopy {
    fs::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

bool isTaken(const fs::path& path) {
    // Does not follow links, so a symbolic link whose target is missing still counts as taken.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Removes the copies made so far, each only while it is still the file this call created.
void removeCopies(const std::vector<MadeCopy>& copies) noexcept {
    for (const MadeCopy& copy : copies) {
        struct stat info {};
        if (::lstat(copy.path.c_str(), &info) == 0 && info.st_dev == copy.device && info.st_ino == copy.inode) {
            removeFileQuietly(copy.path);
        }
    }
}

fs::path copyUnderFreeName(const fs::path& file, const fs::path& folder, const fs::path& offeredName) {
    const fs::path name = offeredName.empty() ? file.filename() : offeredName;
    // The name must be a single path component, since a parent part or ".." would place the copy
    // outside the chosen folder.
    if (name.empty() || name == "." || name == ".." || name.has_parent_path()) {
        throw FileCopyError("The item \"" + file.string() + "\" is not a file.", file,
                            std::make_error_code(std::errc::is_a_directory));
    }
    for (unsigned long long n = 1; n <= kMaximumAttempts; ++n) {
        const fs::path destination = folder / ActivitySheetCopies::candidateName(name, n);
        // The check only skips names that are plainly taken; the exclusive creation decides.
        if (isTaken(destination)) continue;
        // A false result moves on to the next number, while an exception ends the search at once.
        if (copyRegularFileExclusively(file, destination, 0666)) return destination;
    }
    throw FileCopyError("There is no free name for a copy of \"" + name.string() + "\" in \"" +
                            folder.filename().string() + "\".",
                        folder, std::make_error_code(std::errc::file_exists));
}

}  // namespace

fs::path ActivitySheetCopies::candidateName(const fs::path& fileName, unsigned long long n) {
    // The first attempt keeps the name as it is, so numbering starts at 2: "report.pdf", then
    // "report-2.pdf".
    if (n <= 1) return fileName;
    const std::string name = fileName.string();
    const auto dot = name.rfind('.');
    // A leading dot does not start an extension: ".profile" becomes ".profile-2". Only the last
    // dot counts, so "a.tar.gz" becomes "a.tar-2.gz".
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + "-" + std::to_string(n) + extension;
}

std::vector<fs::path> ActivitySheetCopies::save(const std::vector<fs::path>& files, const fs::path& folder,
                                                const Progress& progress, const std::vector<std::string>& names) {
    std::vector<MadeCopy> made;
    std::vector<fs::path> destinations;
    try {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fs::path& file = files[i];
            checkCancellation();
            // The names may be fewer than the files; a missing or empty one falls back to the
            // file's own name.
            const fs::path destination = copyUnderFreeName(file, folder, i < names.size() ? names[i] : std::string());
            MadeCopy copy{destination};
            struct stat info {};
            if (::lstat(destination.c_str(), &info) == 0) {
                copy.device = info.st_dev;
                copy.inode = info.st_ino;
            }
            // Recorded before progress is reported, so a callback that throws has this copy
            // removed as well.
            made.push_back(std::move(copy));
            destinations.push_back(destination);
            if (progress) progress(destinations.size(), files.size());
        }
        // A cancellation that arrives during the last copy still undoes the whole list; past this
        // point the copies stay.
        checkCancellation();
    } catch (...) {
        removeCopies(made);
        throw;
    }
    // The copies' names last across a power cut too; a folder that cannot be synced loses nothing.
    try {
        if (!destinations.empty()) syncDirectory(folder);
    } catch (const fs::filesystem_error&) {
    }
    return destinations;
}

}  // namespace kestrune
