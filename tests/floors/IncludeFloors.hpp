#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The floors of the source tree, read from its checked-in table.
class IncludeFloorTable {
public:
    struct Folder {
        std::string path;  // relative to the source root, '/'-separated
        int floor = 0;
    };

    // Lines "<floor> <folder> [<folder>…]", '#' comments and blank lines. Throws std::runtime_error
    // on a malformed line, a floor out of order or a folder listed twice.
    static IncludeFloorTable parse(std::string_view text);

    // The most specific folder holding `relativePath`, if any.
    std::optional<Folder> folderOf(std::string_view relativePath) const;

private:
    std::vector<Folder> folders_;
};

struct IncludeFloorViolation {
    std::string file;  // relative to the source root
    int line = 0;
    std::string text;  // "file:line: from → to: rule"
};

// Every `#include "…"` under `root` that points up a floor, sideways on one floor, or out of a file
// whose folder has no floor. Includes are resolved as the build does: beside the file, from the
// root, then by bare name in the Qt folders (`*/ui/`); one that resolves to no file of the tree
// (a system or generated header) is not ours to check.
std::vector<IncludeFloorViolation> checkIncludeFloors(const IncludeFloorTable& table,
                                                      const std::filesystem::path& root);

}  // namespace kestrune
