#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// Small user choices kept across launches (an output folder, a pairing mode, migration marks):
// one JSON object in a file under the XDG config folder, 0600 in a 0700 folder. Every read looks
// at the file afresh and every change rewrites it atomically under a lock file beside it
// ("<name>.lock"), so objects on one file, in one process or several, agree and keep each other's
// changes. A file that is missing, too large or not a JSON object reads as empty and is left as it
// is until the next change replaces it. A file that is there but cannot be read (no permission, a
// link or a special file at the path, an I/O error) reads as empty too, but every change then fails
// and leaves it as it is. Safe to use from any thread.
class UserDefaults {
public:
    // Larger files are treated as damaged.
    static constexpr std::size_t kMaximumFileSize = 1024 * 1024;

    // <configHome>/kestrune/user-defaults.json, resolved on every call so that redirected roots
    // take effect at once.
    static UserDefaults& standard();
    static std::filesystem::path standardFile();

    explicit UserDefaults(std::filesystem::path file);

    // Where the values live now.
    std::filesystem::path file() const;

    // Values of another type than asked for read as absent.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    // An array holding anything but strings reads as absent.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;

    // Changes throw std::filesystem::filesystem_error when the file cannot be read or written or
    // the value has no JSON form (a number that is not finite, text that is not UTF-8); the stored
    // values are then unchanged.
    void setString(const std::string& key, const std::string& value);
    void setBoolean(const std::string& key, bool value);
    void setNumber(const std::string& key, double value);
    void setStringArray(const std::string& key, const std::vector<std::string>& value);
    void remove(const std::string& key);

private:
    UserDefaults();  // the standard instance

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
};

}  // namespace kestrune
