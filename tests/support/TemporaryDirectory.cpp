/*
 * Gives tests disposable folders and small file helpers. RedirectedRoots builds on
 * TemporaryDirectory: its folder exists before the roots are pointed at it, and the roots are
 * reset before the folder is removed. Reading and writing throw on failure, while cleanup and
 * listing ignore errors.
 */
#include "support/TemporaryDirectory.hpp"

#include "platform/files/DirectoryRoots.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kestrune::testing {

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds the
    // real name.
    std::string pattern = (fs::temp_directory_path() / "kestrune-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Resolves symlinks in the temp path, so that it equals paths the tested code has
    // canonicalised.
    path_ = fs::canonical(pattern);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; open them up so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // The iterator enters a folder only on the next increment, after its permissions were
        // widened here. Symlinks are left out because changing one would change its target,
        // perhaps outside this tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

RedirectedRoots::RedirectedRoots() { DirectoryRoots::shared().redirect(directory_.path()); }
RedirectedRoots::~RedirectedRoots() { DirectoryRoots::shared().reset(); }

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const fs::path& path, const std::string& text) {
    writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    // Unsigned arithmetic wraps, so the sequence is the same everywhere. Seed 0 starts at state 1,
    // which the three shifts turn into 0x42021, making the first byte 0x21.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

std::vector<std::string> listTree(const fs::path& directory) {
    std::vector<std::string> entries;
    std::error_code ignored;
    // Folders are entries too: a file x in folder d gives "d" and "d/x". A missing directory gives
    // an empty list.
    for (auto it = fs::recursive_directory_iterator(directory, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        entries.push_back(fs::relative(it->path(), directory).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::optional<fs::path> sharedFixtures(const std::string& folder) {
    const fs::path path = fs::path(KESTRUNE_SHARED_DIR) / "fixtures" / folder;
    std::error_code ignored;
    if (fs::is_directory(path, ignored)) return path;
    return std::nullopt;
}

}  // namespace kestrune::testing
