#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// One stored file of the sharing server (photo, video, archive, other file or folder),
// decoded from its snake_case JSON. Never encoded or stored by the application.
struct ZorvaneShareItem {
    std::string id;
    std::string kind;
    std::optional<std::string> name;
    std::optional<std::string> originalName;
    std::optional<std::string> mime;
    std::optional<std::int64_t> size;
    // Milliseconds since 1970, as the uploader reported the file's modification time.
    std::optional<std::int64_t> browserMtime;
    // Milliseconds since 1970.
    std::optional<std::int64_t> captureTime;
    std::optional<std::string> captureTimezone;
    // Seconds since 1970.
    std::optional<std::int64_t> createdAt;
    // As the server sent it; may be relative to the origin.
    std::optional<std::string> previewURL;
    std::optional<bool> viewable;
    std::optional<std::string> spaceID;
    std::optional<std::string> uploaderID;
    std::optional<std::int64_t> previewRevision;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> altitude;
    std::optional<std::string> mediaType;
    std::optional<std::string> spaceName;
    std::optional<std::string> role;

    // Throws WireDecodingError.
    static ZorvaneShareItem fromJson(const nlohmann::json& value, const std::string& path);

    // The kind is kept as the server sent it (caches store it so); this is the one place that
    // reads it: "folder" exactly, every other kind is a file.
    bool isFolder() const;
    // originalName, else name, else "Folder" for a folder, else "File".
    std::string displayName() const;
    bool isVideo() const;
    bool isImage() const;

    bool operator==(const ZorvaneShareItem&) const = default;
};

// The extension of the last path component of `name`, as a file path is read: empty when that
// component has no dot other than a leading one, or ends with a dot.
std::string pathExtension(const std::string& name);

}  // namespace kestrune
