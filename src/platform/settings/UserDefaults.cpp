#include "platform/settings/UserDefaults.hpp"

#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/FolderHandle.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "platform/files/SafeFile.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

namespace kestrune {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The stored object. A missing file and a damaged one (too large, not a JSON object) read as
// empty, so that the next change replaces the damage; any other failure to read (no
// permission, a link or a special file at the path, an I/O error) throws filesystem_error, since
// writing back what little was read would erase every value kept there.
json readObject(const fs::path& file) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readRegularFilePrefix(file, UserDefaults::kMaximumFileSize + 1, LinkPolicy::refuse);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return json::object();
        throw;
    }
    if (bytes.size() > UserDefaults::kMaximumFileSize) return json::object();
    json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return json::object();
    return value;
}

// readObject() for getters, which read whatever cannot be read as absent.
json readObjectOrEmpty(const fs::path& file) {
    try {
        return readObject(file);
    } catch (const fs::filesystem_error&) {
        return json::object();
    }
}

// Read, change, write back whole, under a lock file beside the record so that writers in other
// objects and processes lose none of each other's keys; `edit` returns whether anything changed.
void change(const fs::path& file, const std::function<bool(json&)>& edit) {
    const fs::path folder = file.parent_path();
    createPrivateDirectories(folder.parent_path());
    const FolderHandle handle = FolderHandle::openOwnedPrivate(folder);
    const FileDescriptor lock = handle.lockFile(file.filename().string() + ".lock");
    json object = readObject(file);
    if (!edit(object)) return;
    std::string text;
    try {
        text = object.dump();
    } catch (const json::exception&) {
        // Only text that is not UTF-8 cannot be written; the stored values stay as they are.
        throw fs::filesystem_error("A setting must be UTF-8 text", file,
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    }
    writeFileAtomically(file, text, 0600);
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults;
    return defaults;
}

fs::path UserDefaults::standardFile() {
    return DirectoryRoots::shared().configFolder() / "user-defaults.json";
}

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {}

fs::path UserDefaults::file() const { return file_ ? *file_ : standardFile(); }

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json object = readObjectOrEmpty(file());
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json object = readObjectOrEmpty(file());
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<double> UserDefaults::number(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json object = readObjectOrEmpty(file());
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json object = readObjectOrEmpty(file());
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> values;
    for (const json& value : *found) {
        if (!value.is_string()) return std::nullopt;
        values.push_back(value.get<std::string>());
    }
    return values;
}

void UserDefaults::setStringArray(const std::string& key, const std::vector<std::string>& value) {
    std::lock_guard lock(mutex_);
    change(file(), [&](json& object) {
        object[key] = value;
        return true;
    });
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    change(file(), [&](json& object) {
        object[key] = value;
        return true;
    });
}

void UserDefaults::setBoolean(const std::string& key, bool value) {
    std::lock_guard lock(mutex_);
    change(file(), [&](json& object) {
        object[key] = value;
        return true;
    });
}

void UserDefaults::setNumber(const std::string& key, double value) {
    if (!std::isfinite(value)) {
        // JSON has no spelling for these.
        throw fs::filesystem_error("A setting must be a finite number", fs::path(key),
                                   std::make_error_code(std::errc::invalid_argument));
    }
    std::lock_guard lock(mutex_);
    change(file(), [&](json& object) {
        object[key] = value;
        return true;
    });
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    change(file(), [&](json& object) { return object.erase(key) != 0; });
}

}  // namespace kestrune
