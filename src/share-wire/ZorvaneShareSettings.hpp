#pragma once

#include "platform/net/Url.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune {

// An installation setting of the sharing service that cannot be used.
class ZorvaneShareSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the sharing service lives: its origin (an https URL without path) and its media host.
// Both are build settings that the installation may override.
struct ZorvaneShareSettings {
    Url origin;
    std::string mediaHost;

    // The host of the origin: session cookies are host cookies of it.
    const std::string& defaultHost() const { return origin.host(); }

    // The values the program was built with.
    static ZorvaneShareSettings builtIn();
    // The built-in values, overridden by the settings file (`settingsFile()`, members
    // "serverOrigin" and "mediaHost") and then by the environment variables
    // KESTRUNE_SERVER_ORIGIN and KESTRUNE_MEDIA_HOST. Throws ZorvaneShareSettingsError
    // naming the source of a value that is not usable.
    static ZorvaneShareSettings installed();
    // <the program's config folder>/zorvane-share.json
    static std::filesystem::path settingsFile();
    // <config home>/Kestrune/zorvane-share.json, where earlier versions read it.
    static std::filesystem::path earlierSettingsFile();
    // The file installed() reads. A file in the earlier place moves to settingsFile() first, by a
    // rename that never replaces: one already there wins and the earlier one stays untouched; one
    // that cannot be moved is read where it is.
    static std::filesystem::path adoptedSettingsFile();

    // Checks and builds the settings: an https origin with a host and nothing but "/" as path,
    // and a plain host name for media. Throws ZorvaneShareSettingsError.
    static ZorvaneShareSettings make(const std::string& origin, const std::string& mediaHost,
                                     const std::string& source);
};

}  // namespace kestrune
