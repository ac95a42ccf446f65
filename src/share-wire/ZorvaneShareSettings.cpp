/*
 * Works out which server origin and media host the program uses. installed() starts from the
 * build's values, lets the settings file replace them and then the environment, and checks only
 * what is left at the end. Beside each value travels the name of its source, so that an error can
 * say where to correct it. Finding the file can also move it, since adoptedSettingsFile() brings
 * one from the earlier folder to the current one.
 */
#include "share-wire/ZorvaneShareSettings.hpp"

#include "platform/text/AsciiText.hpp"

#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#ifndef KESTRUNE_SERVER_ORIGIN
#error "KESTRUNE_SERVER_ORIGIN must be defined by the build"
#endif
#ifndef KESTRUNE_MEDIA_HOST
#error "KESTRUNE_MEDIA_HOST must be defined by the build"
#endif

namespace kestrune {

namespace {

// In the program's config folder, and in the earlier one until it moves. Installations write it by
// hand, so its name never changes.
constexpr const char* kSettingsFileName = "zorvane-share.json";

// Upper-case letters fail here, so callers lower the text first. A colon or slash fails too, which
// keeps out ports and whole addresses.
bool isHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

Url checkedOrigin(const std::string& origin, const std::string& source) {
    const auto url = Url::tryParse(origin);
    if (!url || url->scheme() != "https" || url->path() != "/" || url->query() || url->fragment() || url->user() ||
        url->password()) {
        throw ZorvaneShareSettingsError("The sharing server origin from " + source +
                                        " must be an https address without path, such as https://share.example.org.");
    }
    return *url;
}

std::string checkedMediaHost(const std::string& mediaHost, const std::string& source) {
    // "Media.Example.org" is accepted and kept as "media.example.org".
    const std::string media = asciiLowercased(mediaHost);
    if (!isHostName(media)) {
        throw ZorvaneShareSettingsError("The sharing media host from " + source + " must be a host name.");
    }
    return media;
}

}  // namespace

ZorvaneShareSettings ZorvaneShareSettings::make(const std::string& origin, const std::string& mediaHost,
                                                const std::string& source) {
    return ZorvaneShareSettings{checkedOrigin(origin, source), checkedMediaHost(mediaHost, source)};
}

ZorvaneShareSettings ZorvaneShareSettings::builtIn() {
    return make(KESTRUNE_SERVER_ORIGIN, KESTRUNE_MEDIA_HOST, "the build");
}

std::filesystem::path ZorvaneShareSettings::settingsFile() {
    return DirectoryRoots::shared().configFolder() / kSettingsFileName;
}

std::filesystem::path ZorvaneShareSettings::earlierSettingsFile() {
    return DirectoryRoots::shared().legacyConfigFolder() / kSettingsFileName;
}

std::filesystem::path ZorvaneShareSettings::adoptedSettingsFile() {
    const std::filesystem::path target = settingsFile();
    const std::filesystem::path earlier = earlierSettingsFile();
    std::error_code error;
    // symlink_status does not follow links, so a link in the earlier place counts as present even
    // when its target is gone.
    if (std::filesystem::symlink_status(earlier, error).type() == std::filesystem::file_type::not_found) return target;
    try {
        createPrivateDirectories(target.parent_path());
        // A false result leaves both files as they are, and the one in the current folder is read.
        if (!renameNoReplace(earlier, target)) return target;
    } catch (const std::exception&) {
        // When the folder cannot be made or the rename throws, the settings still apply from the
        // earlier place.
        return earlier;
    }
    // Only an emptied folder goes.
    std::filesystem::remove(earlier.parent_path(), error);
    return target;
}

ZorvaneShareSettings ZorvaneShareSettings::installed() {
    // The build's own values are checked here already, so an unusable one throws even if the file
    // or the environment would replace it.
    const ZorvaneShareSettings built = builtIn();
    std::string origin = built.origin.toString();
    std::string mediaHost = built.mediaHost;
    std::string originSource = "the build";
    std::string mediaSource = "the build";

    const std::filesystem::path file = adoptedSettingsFile();
    std::ifstream stream(file, std::ios::binary);
    // A file that does not open is passed over, and the built-in values stand.
    if (stream) {
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // With exceptions turned off, a syntax error gives a discarded value, which is not an
        // object; broken JSON and an empty file therefore end in the same error below.
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        if (!document.is_object()) {
            throw ZorvaneShareSettingsError(file.string() + " must hold one JSON object.");
        }
        // A missing key keeps the value so far, while a present one must be a string: null throws.
        // Value and source change together, or a later error would name the wrong place.
        const auto readText = [&](const char* key, std::string& into, std::string& source) {
            const auto member = document.find(key);
            if (member == document.end()) return;
            if (!member->is_string()) {
                throw ZorvaneShareSettingsError("\"" + std::string(key) + "\" in " + file.string() +
                                                " must be a string.");
            }
            into = member->get<std::string>();
            source = file.string();
        };
        readText("serverOrigin", origin, originSource);
        readText("mediaHost", mediaHost, mediaSource);
    }
    // A variable set to nothing counts as unset.
    if (const char* value = std::getenv("KESTRUNE_SERVER_ORIGIN"); value && *value) {
        origin = value;
        originSource = "KESTRUNE_SERVER_ORIGIN";
    }
    if (const char* value = std::getenv("KESTRUNE_MEDIA_HOST"); value && *value) {
        mediaHost = value;
        mediaSource = "KESTRUNE_MEDIA_HOST";
    }
    // make() takes one source for both values, but here they may differ, so the checks are called
    // directly. A bad origin in the file does no harm when the environment replaces it.
    return ZorvaneShareSettings{checkedOrigin(origin, originSource), checkedMediaHost(mediaHost, mediaSource)};
}

}  // namespace kestrune
