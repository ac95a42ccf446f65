/*
 * Keeps one scene's snapshot and archive copies in a folder of their own, and checks a stored name
 * against the disk before it is used as a path. keepArchive copies a file in, save records the
 * names and then prunes, load reads the record back, and removeArchive deletes a copy the record
 * does not name. archiveURL turns a name into a path and archiveName goes the other way; load,
 * keepArchive and removeArchive rely on them. An archive is certain to outlast a save only when
 * that snapshot names it or `keeping` lists it.
 */
#include "vessa/VessaBrowsingStore.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/text/TextOrdering.hpp"
#include "platform/types/TypeIdentifier.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Works on the text alone, without the disk, so links stay unresolved. "/a/./b/" and "/a/b" both
// become "/a/b", and a lone "/" is kept.
fs::path standardized(const fs::path& url) {
    std::string text = url.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// lstat looks at the path itself, so a link to a folder is false here, as is a missing path.
bool isRealDirectory(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

double modificationSeconds(const struct stat& info) {
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

const char* VessaBrowsingStore::UnsupportedFileError::what() const noexcept {
    return "The file couldn’t be opened because the specified URL type isn’t supported.";
}

VessaBrowsingStore::VessaBrowsingStore(const std::string& sceneID,
                                             const std::optional<fs::path>& rootDirectory) {
    // The hash gives a folder name of fixed length in plain hex digits, so a scene identifier with
    // slashes or dots in it cannot shape the path.
    const Sha256Digest digest =
        Sha256::of(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sceneID.data()), sceneID.size()));
    directory_ = rootDirectory.value_or(defaultRoot()) / hexLower(digest);
}

fs::path VessaBrowsingStore::defaultRoot() {
    return DirectoryRoots::shared().dataFolder() / "VessaRestoration";
}

bool VessaBrowsingStore::isValidArchiveNameText(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.size() > 255) return false;
    // The length of 3 is needed because a plain C string would end at the NUL and leave it out of
    // the search.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    return lowercased(pathExtension(name)) == "vessa";
}

bool VessaBrowsingStore::hasRealFilesFolder() const {
    return isRealDirectory(directory_) && isRealDirectory(filesDirectory());
}

std::optional<VessaBrowsingSnapshot> VessaBrowsingStore::load() const {
    if (!isRealDirectory(directory_)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    try {
        // One byte more than allowed tells a file that is too long from one that fits.
        bytes = readRegularFilePrefix(directory_ / "snapshot.json", kMaximumSnapshotSize + 1, LinkPolicy::refuse);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    if (bytes.size() > kMaximumSnapshotSize) return std::nullopt;
    auto snapshot = VessaBrowsingSnapshot::fromJson(bytes);
    if (!snapshot || snapshot->version != 1) return std::nullopt;
    // A missing name fails archiveURL too, so without an imported archive both viewer flags load
    // as false whatever was stored. The exported archive below has no effect on them.
    if (!archiveURL(snapshot->importedArchive)) {
        snapshot->importedArchive.reset();
        snapshot->viewerPresented = false;
        snapshot->viewerPlaying = false;
    }
    if (!archiveURL(snapshot->exportedArchive)) snapshot->exportedArchive.reset();
    return snapshot;
}

std::optional<fs::path> VessaBrowsingStore::archiveURL(const std::optional<std::string>& name) const {
    if (!name || !isValidArchiveNameText(*name)) return std::nullopt;
    if (!hasRealFilesFolder()) return std::nullopt;
    const fs::path files = filesDirectory();
    const fs::path candidate = files / *name;
    std::error_code error;
    // Both sides are resolved before they are compared, so the test also holds when the root
    // itself lies behind a link. canonical reports an error for a file that does not exist, which
    // ends the lookup as well.
    const fs::path resolvedFiles = fs::canonical(files, error);
    if (error) return std::nullopt;
    const fs::path resolvedCandidate = fs::canonical(candidate, error);
    if (error || resolvedCandidate.parent_path() != resolvedFiles) return std::nullopt;
    struct stat info {};
    // The parent test alone would accept a link to another file in "Files". lstat on the
    // unresolved path turns that away.
    if (::lstat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return candidate;
}

// Looks up the last component as a name, then compares whole paths, so a file elsewhere that
// shares a kept archive's name gives nothing. The comparison is textual: a kept file reached by
// another spelling through a link is not recognised.
std::optional<std::string> VessaBrowsingStore::archiveName(const fs::path& url) const {
    const std::string name = lastPathComponent(url);
    const auto found = archiveURL(name);
    if (!found || standardized(*found) != standardized(url)) return std::nullopt;
    return name;
}

fs::path VessaBrowsingStore::ensureFilesDirectory() const {
    // Creation comes first and the checks follow, because a path that already existed may be a
    // link or a file.
    createPrivateDirectories(filesDirectory());
    if (!isRealDirectory(directory_)) fail("The store folder is not a folder", directory_, ENOTDIR);
    if (!isRealDirectory(filesDirectory())) fail("The archive folder is not a folder", filesDirectory(), ENOTDIR);
    return filesDirectory();
}

fs::path VessaBrowsingStore::keepArchive(const fs::path& url) const {
    if (archiveName(url)) return url;
    if (lowercased(pathExtension(lastPathComponent(url))) != "vessa") throw UnsupportedFileError();
    const fs::path files = ensureFilesDirectory();
    // A false result from the copy leads to another random name; the loop ends with a true result
    // or an exception.
    while (true) {
        const fs::path destination = files / (Uuid::random().toString() + ".vessa");
        if (copyRegularFileExclusively(url, destination, 0600)) return destination;
    }
}

void VessaBrowsingStore::removeArchive(const fs::path& url) const {
    const auto name = archiveName(url);
    if (!name) return;
    // The snapshot on disk decides, not one the caller holds, so a save without the name must come
    // first. When load() gives nothing, no name is protected and the file goes.
    if (const auto snapshot = load();
        snapshot && (snapshot->importedArchive == *name || snapshot->exportedArchive == *name)) {
        return;
    }
    const fs::path kept = filesDirectory() / *name;
    if (::unlink(kept.c_str()) != 0) fail("Cannot remove the kept archive", kept, errno);
}

void VessaBrowsingStore::save(const VessaBrowsingSnapshot& snapshot, const std::vector<fs::path>& keeping,
                                 Date now) const {
    createPrivateDirectories(directory_);
    if (!isRealDirectory(directory_)) fail("The store folder is not a folder", directory_, ENOTDIR);
    const std::string data = snapshot.toJson();
    // Returning before the write leaves the earlier snapshot on disk, together with the archives
    // it names.
    if (data.size() > kMaximumSnapshotSize) return;
    // The write precedes pruning: if it throws, the archives named by the earlier snapshot are all
    // still there.
    writeFileAtomically(directory_ / "snapshot.json", data, 0600);
    prune(snapshot, keeping, now);
}

void VessaBrowsingStore::prune(const VessaBrowsingSnapshot& snapshot, const std::vector<fs::path>& keeping,
                                  Date now) const {
    if (!isRealDirectory(directory_)) return;
    // Two ways to be spared: by name in the snapshot being saved, or by full path in `keeping`. A
    // path outside "Files" matches no entry and has no effect.
    std::set<std::string> keptNames;
    if (snapshot.importedArchive) keptNames.insert(*snapshot.importedArchive);
    if (snapshot.exportedArchive) keptNames.insert(*snapshot.exportedArchive);
    std::set<fs::path> keptURLs;
    for (const auto& url : keeping) keptURLs.insert(standardized(url));

    // Every look and every deletion goes through the opened folder, so a "Files" that is (or
    // becomes) a link never leads outside the store.
    const fs::path files = filesDirectory();
    const int folderFd = ::open(files.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return;
    FileDescriptor folder(folderFd);
    // closedir also closes the descriptor its listing was opened on, so the listing gets a
    // duplicate and `folder` stays usable for the deletions after it.
    const int listingFd = ::dup(folder.get());
    if (listingFd < 0) return;
    DIR* listing = ::fdopendir(listingFd);
    if (listing == nullptr) {
        ::close(listingFd);
        return;
    }

    struct Candidate {
        std::string name;
        double modified;
    };
    // Candidates are gathered first and deleted after the listing is closed, since the choice
    // depends on the order of their ages.
    std::vector<Candidate> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!isValidArchiveNameText(name)) continue;
        struct stat info {};
        if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (keptNames.count(name) != 0 || keptURLs.count(standardized(files / name)) != 0) continue;
        candidates.push_back({name, modificationSeconds(info)});
    }
    ::closedir(listing);

    // Newest first, so that a position tells how many newer archives there are. Equal times keep
    // the order of the listing.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    // With six candidates, positions 4 and 5 are looked at; with four or fewer the loop does not
    // run. A deletion that fails is passed over, and the file is a candidate again at a later
    // save.
    for (std::size_t position = kNewestArchivesKept; position < candidates.size(); ++position) {
        const Candidate& candidate = candidates[position];
        const bool namedByUuid = Uuid::fromString(deletingPathExtension(candidate.name)).has_value();
        // A UUID name, as keepArchive gives, has no grace period. Another name stays at an age of
        // 86000 seconds and goes at 90000; a modification time in the future gives a negative age,
        // so that file stays.
        if (!namedByUuid && now.secondsSince1970 - candidate.modified < kOtherArchiveLifetimeSeconds) continue;
        ::unlinkat(folder.get(), candidate.name.c_str(), 0);
    }
}

}  // namespace kestrune
