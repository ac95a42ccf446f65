/*
 * Collects archives from a folder tree, and turns picked media into a batch scan of pairs and
 * issues. Both check for cancellation on the way, so a stop leaves as an exception and not as a
 * partial result. Reading pairs is left to FinderLivePhotoPairReader; the code here chooses
 * between its single-pair and grouping calls.
 */
#include "vessa/VessaFolderScan.hpp"

#include "archive/KestruneError.hpp"
#include "livephoto/FinderLivePhotoPairReader.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/text/TextOrdering.hpp"
#include "platform/types/TypeIdentifier.hpp"
#include "vessa/PairingError.hpp"

#include <algorithm>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

std::vector<fs::path> VessaFolderScan::findVessaFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    // Without follow_directory_symlink a link to a folder is an entry, never a way down.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return found;
    // increment(error) reports a failed step through the code instead of throwing; the walk then
    // ends, and the files found so far are still sorted and returned.
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        checkCancellation();
        if (error) break;
        const std::string name = it->path().filename().string();
        const auto status = it->symlink_status(error);
        if (error) {
            error.clear();
            continue;
        }
        if (!name.empty() && name.front() == '.') {
            // Skipping the entry alone would still let the walk enter a hidden folder and find
            // visible names inside it.
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        if (lowercased(pathExtension(name)) == "vessa") found.push_back(it->path());
    }
    checkCancellation();
    // Only file names are compared, so equal names from different folders keep the order of the
    // walk.
    std::stable_sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return precedesInFinderOrder(a.filename().string(), b.filename().string());
    });
    return found;
}

FinderLivePhotoBatchScan VessaFolderScan::scanPairFiles(const std::vector<fs::path>& urls,
                                                           const std::vector<std::string>& issues, bool asSinglePair,
                                                           FinderPairingMode mode) {
    const std::vector<fs::path> files = FinderLivePhotoPairReader::mediaFiles(urls);
    checkCancellation();
    // Three files, or a single earlier issue, lead to grouping even with asSinglePair set, so the
    // short way never drops a given issue.
    if (asSinglePair && files.size() == 2 && issues.empty()) {
        FinderLivePhotoBatchScan scan;
        scan.mediaFileCount = 2;
        try {
            scan.pairs.push_back(FinderLivePhotoPairReader::readPair(files, mode));
        } catch (const KestruneError& error) {
            // A stop must reach the caller as an error, not be listed as a pairing issue.
            if (error.errorCase() == KestruneError::Case::operationCancelled) throw;
            scan.issues.push_back(PairingError(error).errorDescription());
        }
        return scan;
    }
    FinderLivePhotoBatchScan grouped = FinderLivePhotoPairReader::scanFolder(files, mode);
    FinderLivePhotoBatchScan scan;
    scan.mediaFileCount = grouped.mediaFileCount;
    scan.pairs = std::move(grouped.pairs);
    scan.issues = issues;
    scan.issues.insert(scan.issues.end(), grouped.issues.begin(), grouped.issues.end());
    return scan;
}

}  // namespace kestrune
