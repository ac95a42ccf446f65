/*
 * Works out where the program's folders lie and makes the private ones among them. Each root comes
 * from redirected_ when that is set and otherwise from the environment, read again on every call;
 * the named folders are joins on those roots. mutex_ guards redirected_ and is not recursive, so a
 * method must let go of it before calling another that locks. Most getters only build a path,
 * while privateTemporary(), what is built on it, and openCacheFolder() also create folders and can
 * throw.
 */
#include "platform/files/DirectoryRoots.hpp"

#include "platform/files/FolderHandle.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/files/StoredFolderNames.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Tries $HOME, then the account's entry, then "/". An empty or relative $HOME falls through to the
// account, so the result does not depend on the working directory when $HOME is odd.
fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

fs::path xdgOr(const char* variable, const fs::path& fallback) {
    // The XDG rules ignore relative values.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return value;
    }
    return fallback;
}

// The folder that `<config>/user-dirs.dirs` gives for `key`, written as "$HOME/…" or as an absolute
// path; nothing when the file or the line is missing or unreadable.
std::optional<fs::path> userDirectory(const fs::path& config, const fs::path& home, const std::string& key) {
    std::string text;
    try {
        // The file may be a link into a dotfiles folder; only a bounded read of a real file follows.
        const auto bytes = readRegularFilePrefix(fs::canonical(config / "user-dirs.dirs"), 64 * 1024);
        text.assign(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        // A missing file makes canonical throw, which lands here too; pictures() then uses its own
        // default.
        return std::nullopt;
    }
    std::istringstream lines(text);
    // Overwritten by each usable line, so the last one wins, as it would in a shell that sources
    // the file.
    std::optional<fs::path> found;
    for (std::string line; std::getline(lines, line);) {
        const std::string prefix = key + "=\"";
        // The size test keeps one quote from serving as both the opening and the closing one. For
        // XDG_PICTURES_DIR the prefix has 18 characters: a line of just those 18 is skipped, while
        // one ending in $HOME/Pics" has 29 and gives the 10 characters $HOME/Pics.
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
        const std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
            // "$HOME/Pics" leaves "/Pics", and relative_path() makes that "Pics"; joining the
            // absolute form would discard `home`. "$HOME" and "$HOME/" leave nothing and mean the
            // home folder itself.
            const fs::path rest = fs::path(value.substr(5)).relative_path();
            found = rest.empty() ? home : home / rest;
        } else if (!value.empty() && value.front() == '/') {
            found = fs::path(value);
        }
    }
    return found;
}

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

}  // namespace

DirectoryRoots& DirectoryRoots::shared() {
    static DirectoryRoots roots;
    return roots;
}

fs::path DirectoryRoots::dataHome() const {
    std::lock_guard lock(mutex_);
    if (redirected_) return *redirected_ / "data";
    return xdgOr("XDG_DATA_HOME", homeDirectory() / ".local" / "share");
}

fs::path DirectoryRoots::cacheHome() const {
    std::lock_guard lock(mutex_);
    if (redirected_) return *redirected_ / "cache";
    return xdgOr("XDG_CACHE_HOME", homeDirectory() / ".cache");
}

fs::path DirectoryRoots::configHome() const {
    std::lock_guard lock(mutex_);
    if (redirected_) return *redirected_ / "config";
    return xdgOr("XDG_CONFIG_HOME", homeDirectory() / ".config");
}

fs::path DirectoryRoots::privateTemporary() const {
    fs::path root;
    {
        // The lock ends with this block because cacheHome() below takes the same mutex and would
        // deadlock.
        std::lock_guard lock(mutex_);
        if (redirected_) {
            root = *redirected_ / "tmp";
        } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
            root = fs::path(runtime) / "kestrune";
        }
    }
    if (root.empty()) {
        const fs::path cache = cacheHome();
        // ensureOwnedPrivateDirectory makes a single level, so the parent has to exist before it
        // runs.
        createPrivateDirectories(cache);
        root = cache / "kestrune-tmp";
    } else {
        createPrivateDirectories(root.parent_path());
    }
    // Checked on every call, even when the folder exists: createPrivateDirectories accepts any
    // existing folder, whoever owns it, and this call does not.
    ensureOwnedPrivateDirectory(root);
    return root;
}

fs::path DirectoryRoots::home() const {
    std::lock_guard lock(mutex_);
    if (redirected_) return *redirected_ / "home";
    return homeDirectory();
}

// After redirect(), both the user-dirs file and the folder that "$HOME" stands for lie below the
// redirected root.
fs::path DirectoryRoots::pictures() const {
    const fs::path folder = home();
    return userDirectory(configHome(), folder, "XDG_PICTURES_DIR").value_or(folder / "Pictures");
}

fs::path DirectoryRoots::configFolder() const { return configHome() / stored_folder::config; }

fs::path DirectoryRoots::legacyConfigFolder() const { return configHome() / stored_folder::legacyConfig; }

fs::path DirectoryRoots::cacheFolder() const { return cacheHome() / stored_folder::product; }

fs::path DirectoryRoots::applicationCacheFolder() const { return cacheFolder() / stored_folder::application; }

fs::path DirectoryRoots::shareDownloadsFolder() const {
    return applicationCacheFolder() / stored_folder::shareDownloads;
}

fs::path DirectoryRoots::libraryImportsFolder() const {
    return applicationCacheFolder() / stored_folder::libraryImports;
}

fs::path DirectoryRoots::previewCacheFolder() const { return cacheFolder() / stored_folder::previewCache; }

std::vector<fs::path> DirectoryRoots::legacyPreviewCacheFolders() const {
    const fs::path cache = cacheHome();
    return {cache / stored_folder::legacyPreviewCache, cache / stored_folder::previewCache};
}

fs::path DirectoryRoots::metadataCacheFolder() const { return cacheFolder() / stored_folder::metadataCache; }

fs::path DirectoryRoots::legacyMetadataCacheFolder(const fs::path& cacheHome) {
    return cacheHome / stored_folder::legacyCache / stored_folder::metadataCache;
}

fs::path DirectoryRoots::dataFolder() const { return dataHome() / stored_folder::data; }

fs::path DirectoryRoots::applicationDataFolder() const { return dataHome() / stored_folder::application; }

fs::path DirectoryRoots::uploadStateFolder() const { return applicationDataFolder() / stored_folder::uploadState; }

fs::path DirectoryRoots::uploadStateFallbackFolder() const {
    return privateTemporary() / stored_folder::uploadStateFallback;
}

fs::path DirectoryRoots::applicationTemporaryFolder() const { return privateTemporary() / stored_folder::application; }

fs::path DirectoryRoots::viewerStagingFolder() const { return privateTemporary() / stored_folder::viewerStaging; }

FolderHandle DirectoryRoots::openCacheFolder(const fs::path& folder) const {
    createPrivateDirectories(cacheHome());
    const fs::path root = cacheFolder();
    // Compares text only, without touching the disk. With root /c/p, /c/p/a/b gives "a/b", /c/p
    // itself gives ".", and /c/q gives "../q", which is refused; a relative `folder` against an
    // absolute root gives an empty path, refused as well.
    const fs::path below = folder.lexically_relative(root);
    if (below.empty() || *below.begin() == "..") fail("Not below the program's cache folder", folder, EINVAL);
    FolderHandle handle = FolderHandle::openOwnedPrivate(root);
    for (const fs::path& name : below) {
        // Each level is opened from the handle of the one above, not from a full path. A ".."
        // further along, as in "a/../b", is refused by ownedPrivateChild.
        if (name != ".") handle = handle.ownedPrivateChild(name.string());
    }
    return handle;
}

// Affects later calls only; paths handed out before keep pointing to the old root.
void DirectoryRoots::redirect(const fs::path& root) {
    std::lock_guard lock(mutex_);
    redirected_ = root;
}

void DirectoryRoots::reset() {
    std::lock_guard lock(mutex_);
    redirected_.reset();
}

// Walks up to the nearest existing folder, then creates downwards. If only /h exists,
// /h/.local/share collects share and then .local, and the reverse loop makes .local first. Folders
// that were there already keep their mode.
void createPrivateDirectories(const fs::path& directory) {
    std::vector<fs::path> missing;
    fs::path current = directory;
    while (!current.empty()) {
        struct stat info {};
        // stat follows links, so a link to a folder counts as an existing folder here.
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) fail("Not a directory", current, ENOTDIR);
            break;
        }
        if (errno != ENOENT) fail("Cannot inspect directory", current, errno);
        missing.push_back(current);
        // The parent of "/" is "/" itself, so without this the walk would not end; a relative path
        // ends by becoming empty.
        if (current == current.parent_path()) break;
        current = current.parent_path();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another process may have made the folder since the walk, so EEXIST is no failure.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            fail("Cannot create directory", *it, errno);
        }
    }
}

void ensureOwnedPrivateDirectory(const fs::path& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("Cannot create directory", directory, errno);
    }
    struct stat info {};
    // lstat looks at the entry itself, so a link, even one to a folder, fails the next test.
    if (::lstat(directory.c_str(), &info) != 0) fail("Cannot inspect directory", directory, errno);
    if (!S_ISDIR(info.st_mode)) fail("Not a private directory", directory, ENOTDIR);
    if (info.st_uid != ::getuid()) fail("Directory belongs to another user", directory, EPERM);
    // A mode of 0755 leaves 0055 under the mask and is cut to 0700; one that gives group and
    // others nothing is left as it is.
    if ((info.st_mode & 0077) != 0 && ::chmod(directory.c_str(), 0700) != 0) {
        fail("Cannot restrict directory", directory, errno);
    }
}

}  // namespace kestrune
