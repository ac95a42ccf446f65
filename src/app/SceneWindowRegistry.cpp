/*
 * Holds the list of open windows in memory and mirrors it to a JSON object whose "windows" member
 * is an array of UUID texts. restore has to come first, because a change made before it would
 * write a list without the file's entries. After that, each change to the list rewrites the whole
 * file.
 */
#include "app/SceneWindowRegistry.hpp"

#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Hundreds of windows fit many times over; a larger file is not ours.
constexpr std::size_t maxRegistryBytes = 65'536;

struct ReadResult {
    std::vector<std::string> identifiers;
    bool exact = false;  // the file held exactly these entries, as written by this class
};

// A failure at any point, a missing file included, ends in an empty, inexact result, which restore
// turns into one fresh window.
ReadResult readIdentifiers(const fs::path& file) {
    ReadResult result;
    try {
        // Asks for one byte beyond the limit, so that a result of 65,537 bytes reveals an
        // oversized file while one of exactly 65,536 is still accepted.
        const std::vector<std::uint8_t> bytes = readRegularFilePrefix(file, maxRegistryBytes + 1);
        if (bytes.size() > maxRegistryBytes) return result;
        const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (!json.is_object()) return result;
        const auto windows = json.find("windows");
        if (windows == json.end() || !windows->is_array()) return result;
        result.exact = true;
        for (const nlohmann::json& entry : *windows) {
            // Gives null for an entry that is not a string, so a stray number is skipped alone; a
            // throwing conversion would lose the whole list.
            const auto* text = entry.get_ptr<const std::string*>();
            const auto uuid = text ? Uuid::fromString(*text) : std::nullopt;
            if (!uuid) {
                result.exact = false;
                continue;
            }
            std::string canonical = uuid->toString();
            if (canonical != *text) result.exact = false;
            // Compares the canonical forms, so two spellings of one UUID collapse into the first.
            if (std::find(result.identifiers.begin(), result.identifiers.end(), canonical) != result.identifiers.end()) {
                result.exact = false;
                continue;
            }
            result.identifiers.push_back(std::move(canonical));
        }
    } catch (const std::exception&) {
        result = {};
    }
    return result;
}

}  // namespace

SceneWindowRegistry::SceneWindowRegistry(std::optional<fs::path> file)
    : file_(file ? std::move(*file) : defaultFile()) {}

bool SceneWindowRegistry::isWindowIdentifier(std::string_view text) {
    // The round trip refuses text that parses as a UUID but is not spelled the way toString writes
    // it.
    const auto uuid = Uuid::fromString(text);
    return uuid && uuid->toString() == text;
}

fs::path SceneWindowRegistry::defaultFile() {
    return DirectoryRoots::shared().dataFolder() / "SceneWindows.json";
}

std::vector<std::string> SceneWindowRegistry::restore() {
    ReadResult read = readIdentifiers(file_);
    windows_ = std::move(read.identifiers);
    if (windows_.empty()) {
        windows_.push_back(Uuid::random().toString());
        // An empty "windows" array reads as exact, so without this the fresh identifier would not
        // be saved.
        read.exact = false;
    }
    // A fresh or cleaned list is written at once, so the next launch finds the same identifiers.
    if (!read.exact) write();
    return windows_;
}

std::string SceneWindowRegistry::openNewWindow() {
    std::string identifier = Uuid::random().toString();
    windows_.push_back(identifier);
    write();
    return identifier;
}

void SceneWindowRegistry::windowOpened(const std::string& identifier) {
    if (!isWindowIdentifier(identifier)) return;
    if (std::find(windows_.begin(), windows_.end(), identifier) != windows_.end()) return;
    windows_.push_back(identifier);
    write();
}

void SceneWindowRegistry::windowClosed(const std::string& identifier) {
    const auto found = std::find(windows_.begin(), windows_.end(), identifier);
    if (found == windows_.end() || windows_.size() == 1) return;
    windows_.erase(found);
    write();
}

void SceneWindowRegistry::write() const {
    try {
        // The folder has to exist before the file can be written into it; mode 0600 lets only the
        // owner read and write the file.
        createPrivateDirectories(file_.parent_path());
        const nlohmann::json json{{"windows", windows_}};
        writeFileAtomically(file_, json.dump(), 0600);
    } catch (const std::exception&) {
        // The open windows are unaffected; only the next launch's list may be older.
    }
}

}  // namespace kestrune
