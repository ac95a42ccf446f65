#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::testing {

// A fresh folder removed with everything in it when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points DirectoryRoots at a temporary folder for the test's lifetime.
class RedirectedRoots {
public:
    RedirectedRoots();
    ~RedirectedRoots();
    const std::filesystem::path& root() const { return directory_.path(); }

private:
    TemporaryDirectory directory_;
};

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
// The bytes of `text`, to compare with what readFile gives.
inline std::vector<std::uint8_t> textBytes(std::string_view text) { return {text.begin(), text.end()}; }
// Bytes whose value depends on position and seed, so shifted or swapped ranges are noticed.
std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed);
// Every entry below `directory`, relative, sorted.
std::vector<std::string> listTree(const std::filesystem::path& directory);

// The shared sample folder beside the repository, when present.
std::optional<std::filesystem::path> sharedFixtures(const std::string& folder);

}  // namespace kestrune::testing
