/*
 * Turns a text table of folders and floor numbers into a list, then holds the quoted includes of a
 * source tree against it. The check walks the tree once to collect the sources and the bare names
 * of files in ui folders, and only then reads the files line by line, because a bare name can
 * resolve only when that index is complete. Each include is resolved to a path relative to the
 * root, and folderOf maps both ends to table entries whose floors are compared. A bad table throws
 * while parsing; a bad include becomes an entry in the returned list.
 */
#include "floors/IncludeFloors.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kestrune {
namespace fs = std::filesystem;

IncludeFloorTable IncludeFloorTable::parse(std::string_view text) {
    IncludeFloorTable table;
    std::istringstream lines{std::string(text)};
    std::string line;
    int lineNumber = 0;
    int lastFloor = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Cutting the comment before splitting into words lets "2 app # note" read as "2 app", and
        // leaves a pure comment line without words, so it is skipped like a blank one.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        int floor = 0;
        try {
            std::size_t used = 0;
            floor = std::stoi(first, &used);
            // std::stoi stops at the first character it cannot use, so "3x" would pass as 3
            // without this comparison. The exception thrown here lands in the handler below and
            // gives the same message as text that is no number or is out of range.
            if (used != first.size()) throw std::invalid_argument(first);
        } catch (const std::exception&) {
            throw std::runtime_error("floor table line " + std::to_string(lineNumber) +
                                     ": expected a floor number, found \"" + first + "\"");
        }
        // Floors must rise strictly from line to line, and the start value 0 makes 1 the lowest
        // floor allowed. Folders that share a floor therefore have to stand on one line: "3
        // archive" followed by "3 share-wire" is refused.
        if (floor <= lastFloor) {
            throw std::runtime_error("floor table line " + std::to_string(lineNumber) + ": floor " +
                                     std::to_string(floor) + " is not above floor " +
                                     std::to_string(lastFloor));
        }
        lastFloor = floor;
        std::string folder;
        bool any = false;
        while (words >> folder) {
            any = true;
            const bool listed = std::any_of(table.folders_.begin(), table.folders_.end(),
                                            [&](const Folder& f) { return f.path == folder; });
            if (listed) {
                throw std::runtime_error("floor table line " + std::to_string(lineNumber) + ": " +
                                         folder + " is listed twice");
            }
            table.folders_.push_back({folder, floor});
        }
        if (!any) {
            throw std::runtime_error("floor table line " + std::to_string(lineNumber) +
                                     ": floor " + first + " names no folder");
        }
    }
    return table;
}

std::optional<IncludeFloorTable::Folder> IncludeFloorTable::folderOf(
    std::string_view relativePath) const {
    std::optional<Folder> best;
    for (const Folder& folder : folders_) {
        // The slash after the prefix keeps "platform" from claiming "platformx/A.hpp". The size
        // test comes first because it makes the index in the last condition valid.
        const bool inside = relativePath.size() > folder.path.size() &&
                            relativePath.substr(0, folder.path.size()) == folder.path &&
                            relativePath[folder.path.size()] == '/';
        // The longest match wins whatever the table order: for "platform/ui/Runner.hpp" both
        // "platform" (8 characters) and "platform/ui" (11) match, and the second is returned.
        if (inside && (!best || folder.path.size() > best->path.size())) best = folder;
    }
    return best;
}

namespace {

bool isSource(const fs::path& path) {
    const auto extension = path.extension();
    return extension == ".cpp" || extension == ".hpp" || extension == ".h";
}

std::string relativeText(const fs::path& path, const fs::path& root) {
    return path.lexically_relative(root).generic_string();
}

}  // namespace

std::vector<IncludeFloorViolation> checkIncludeFloors(const IncludeFloorTable& table,
                                                      const fs::path& root) {
    std::vector<fs::path> sources;
    std::multimap<std::string, std::string> qtFilesByName;  // bare name → path, for the Qt folders
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !isSource(entry.path())) continue;
        sources.push_back(entry.path());
        const std::string rel = relativeText(entry.path(), root);
        // The leading slash means that a ui folder directly under the root is not indexed, while
        // "app/ui/Window.hpp" is.
        if (rel.find("/ui/") != std::string::npos) {
            qtFilesByName.emplace(entry.path().filename().string(), rel);
        }
    }
    // Directory iteration has no specified order; sorting makes the order of the violations
    // repeatable.
    std::sort(sources.begin(), sources.end());

    const auto resolve = [&](const fs::path& file, const std::string& include)
        -> std::optional<std::string> {
        for (const fs::path& candidate : {file.parent_path() / include, root / include}) {
            // Normalising removes the dots of an include such as "../archive/Header.hpp" in
            // "app/Log.cpp", giving "archive/Header.hpp", which folderOf can match.
            if (fs::is_regular_file(candidate)) return relativeText(candidate.lexically_normal(), root);
        }
        if (include.find('/') == std::string::npos) {
            const auto found = qtFilesByName.find(include);
            if (found != qtFilesByName.end()) return found->second;
        }
        return std::nullopt;
    };

    // Only white space may stand before the hash, so an include behind "//" does not match, and
    // neither does one in angle brackets. The first group is the path between the quotes.
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<IncludeFloorViolation> violations;
    for (const fs::path& file : sources) {
        const std::string rel = relativeText(file, root);
        const auto from = table.folderOf(rel);
        std::ifstream in(file);
        std::string line;
        int lineNumber = 0;
        while (std::getline(in, line)) {
            ++lineNumber;
            std::smatch match;
            if (!std::regex_search(line, match, includeLine)) continue;
            const auto target = resolve(file, match[1].str());
            if (!target) continue;
            const std::string where = rel + ":" + std::to_string(lineNumber) + ": ";
            // Tested only once an include has resolved, so a file in an unlisted folder that
            // includes nothing from the tree is not reported. The break limits such a file to one
            // violation.
            if (!from) {
                violations.push_back({rel, lineNumber,
                                      where + "the folder of this file has no floor in the table"});
                break;
            }
            const auto to = table.folderOf(*target);
            if (!to) {
                violations.push_back({rel, lineNumber,
                                      where + *target + " lies in a folder that has no floor"});
                continue;
            }
            // Must come before the floor comparison, since two files of one folder have equal
            // floors and would be reported as sideways.
            if (to->path == from->path) continue;
            const std::string arrow = from->path + " (floor " + std::to_string(from->floor) +
                                      ") → " + to->path + " (floor " + std::to_string(to->floor) +
                                      "): ";
            if (to->floor > from->floor) {
                violations.push_back(
                    {rel, lineNumber,
                     where + arrow +
                         "includes point down only; move the piece down or define an interface "
                         "below"});
            } else if (to->floor == from->floor) {
                violations.push_back(
                    {rel, lineNumber,
                     where + arrow + "folders on one floor never include each other"});
            }
        }
    }
    return violations;
}

}  // namespace kestrune
