/*
 * Works out the data, cache, config and temporary folders from the XDG environment variables, and
 * creates folders with mode 0700. A redirect replaces all four roots until reset() removes it, and
 * mutex_ guards that redirect. The environment is read again on each call. The three home getters
 * just compute a path, while privateTemporary() also creates its folder and checks who owns it.
 */
#include "platform/files/DirectoryRoots.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// A relative HOME is passed over like a missing one; the user's entry in the password database
// comes next, then the root folder.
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
        // The lock must end with this block, because cacheHome() below takes mutex_ itself.
        std::lock_guard lock(mutex_);
        if (redirected_) {
            root = *redirected_ / "tmp";
        } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
            root = fs::path(runtime) / "kestrune";
        }
    }
    if (root.empty()) {
        const fs::path cache = cacheHome();
        createPrivateDirectories(cache);
        root = cache / "kestrune-tmp";
    } else {
        // ensureOwnedPrivateDirectory() makes a single level, so the parent has to exist first.
        createPrivateDirectories(root.parent_path());
    }
    ensureOwnedPrivateDirectory(root);
    return root;
}

void DirectoryRoots::redirect(const fs::path& root) {
    std::lock_guard lock(mutex_);
    redirected_ = root;
}

void DirectoryRoots::reset() {
    std::lock_guard lock(mutex_);
    redirected_.reset();
}

// Climbs until an existing folder is found, then creates the missing ones from the top down. For
// /a/b/c with only /a present, missing holds /a/b/c and /a/b, and the reverse walk makes /a/b
// first. Folders that already exist keep their mode.
void createPrivateDirectories(const fs::path& directory) {
    std::vector<fs::path> missing;
    fs::path current = directory;
    while (!current.empty()) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) fail("Not a directory", current, ENOTDIR);
            break;
        }
        if (errno != ENOENT) fail("Cannot inspect directory", current, errno);
        missing.push_back(current);
        // The root is its own parent, which would otherwise loop forever.
        if (current == current.parent_path()) break;
        current = current.parent_path();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST means that someone else created the folder since the stat above.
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
    // lstat does not follow links, so a link at this name fails the folder test even when it leads
    // to a folder.
    if (::lstat(directory.c_str(), &info) != 0) fail("Cannot inspect directory", directory, errno);
    if (!S_ISDIR(info.st_mode)) fail("Not a private directory", directory, ENOTDIR);
    if (info.st_uid != ::getuid()) fail("Directory belongs to another user", directory, EPERM);
    // The mask picks the group and other bits: 0755 leaves 0055 and is cut to 0700, while 0700
    // leaves 0 and stays as it is.
    if ((info.st_mode & 0077) != 0 && ::chmod(directory.c_str(), 0700) != 0) {
        fail("Cannot restrict directory", directory, errno);
    }
}

}  // namespace kestrune
