/*
 * Decodes a stored item from JSON and answers questions about it: which name to show, and whether
 * it counts as a folder, video or image. The video and image checks look at the mime type first
 * and then at the extension of displayName, so the order of the name fallback influences them too.
 * pathExtension does that last step on the text alone, without touching the file system.
 */
#include "share-client/ZorvaneShareItem.hpp"

#include "platform/text/AsciiText.hpp"

#include "share-wire/WireObject.hpp"
#include "share-wire/WireUrlReference.hpp"


#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace kestrune {

namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

ZorvaneShareItem ZorvaneShareItem::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneShareItem item;
    item.id = object.requiredString("id");
    item.kind = object.requiredString("kind");
    item.name = object.optionalString("name");
    item.mime = object.optionalString("mime");
    item.size = object.optionalInt64("size");
    item.viewable = object.optionalBool("viewable");
    item.originalName = object.optionalString("original_name");
    item.browserMtime = object.optionalInt64("browser_mtime");
    item.captureTime = object.optionalInt64("capture_time");
    item.captureTimezone = object.optionalString("capture_timezone");
    item.createdAt = object.optionalInt64("created_at");
    item.previewURL = object.optionalString("preview_url");
    // The string is kept as sent and only its form is checked here; a bad one fails the whole item
    // with an error naming the field.
    if (item.previewURL && !isWireUrlReference(*item.previewURL)) {
        throw WireDecodingError("the string at " + object.pathOf("preview_url") + " is not a valid URL");
    }
    item.spaceID = object.optionalString("space_id");
    item.uploaderID = object.optionalString("uploader_id");
    item.previewRevision = object.optionalInt64("preview_revision");
    item.latitude = object.optionalDouble("latitude");
    item.longitude = object.optionalDouble("longitude");
    item.altitude = object.optionalDouble("altitude");
    item.mediaType = object.optionalString("media_type");
    item.spaceName = object.optionalString("space_name");
    item.role = object.optionalString("role");
    return item;
}

bool ZorvaneShareItem::isFolder() const { return kind == "folder"; }

// Only presence counts here: an originalName of "" is returned as it is, without going on to name.
std::string ZorvaneShareItem::displayName() const {
    if (originalName) return *originalName;
    if (name) return *name;
    return isFolder() ? "Folder" : "File";
}

// A missing mime becomes an empty string and falls through to the extension, as does a general
// type such as application/octet-stream. A file named "CLIP.MOV" then still counts, because the
// extension is lowercased before the lookup.
bool ZorvaneShareItem::isVideo() const {
    if (asciiLowercased(mime.value_or("")).starts_with("video/")) return true;
    static constexpr std::array<std::string_view, 4> videoExtensions{"mov", "mp4", "m4v", "webm"};
    return contains(videoExtensions, asciiLowercased(pathExtension(displayName())));
}

bool ZorvaneShareItem::isImage() const {
    const std::string lowerMime = asciiLowercased(mime.value_or(""));
    // SVG is turned away on the mime route, and svg is not in the extension list either, so
    // "logo.svg" with that mime gives false.
    if (lowerMime.starts_with("image/") && lowerMime != "image/svg+xml") return true;
    static constexpr std::array<std::string_view, 8> imageExtensions{"jpg",  "jpeg", "png",  "webp",
                                                                     "gif",  "avif", "heic", "heif"};
    return contains(imageExtensions, asciiLowercased(pathExtension(displayName())));
}

std::string pathExtension(const std::string& name) {
    // The view only narrows over name and is copied at the end: "a/b.tar.gz/" loses its slash,
    // becomes "b.tar.gz" and ends as "gz".
    std::string_view component(name);
    while (component.size() > 1 && component.back() == '/') component.remove_suffix(1);
    if (const auto slash = component.rfind('/'); slash != std::string_view::npos && component != "/") {
        component = component.substr(slash + 1);
    }
    const auto dot = component.rfind('.');
    // Neither ".profile" nor "photo." has an extension: the first has its only dot at position 0,
    // the second has nothing after it.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return {};
    return std::string(component.substr(dot + 1));
}

}  // namespace kestrune
