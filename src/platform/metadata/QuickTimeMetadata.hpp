#pragma once

#include "platform/metadata/MetadataFile.hpp"
#include "platform/time/Date.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// One movie-level metadata item of a QuickTime or ISO movie.
struct QuickTimeMetadataItem {
    // "mdta" for items named in a `keys` box, "udta" for the older user-data text items.
    std::string keySpace;
    // The key: "com.apple.quicktime.content.identifier", or for user data the four-character
    // type in UTF-8 ("©day").
    std::string key;
    // The value as text (UTF-8 and UTF-16 values, numbers written in decimal); nullopt for
    // values that have no text form.
    std::optional<std::string> stringValue;

    bool operator==(const QuickTimeMetadataItem&) const = default;
};

// The movie-level metadata of a QuickTime movie, read by walking its boxes. Only box headers,
// the movie header and the metadata boxes are read; media data is skipped by its length. The
// movie box may come anywhere at top level (after `wide` and `mdat`, or first of all).
struct QuickTimeMetadata {
    static constexpr const char* kContentIdentifierKey = "com.apple.quicktime.content.identifier";
    static constexpr const char* kCreationDateKey = "com.apple.quicktime.creationdate";

    // `mdta` items first (in file order), then user-data items.
    std::vector<QuickTimeMetadataItem> items;
    // The movie header's creation time, when it is set (0 means unset).
    std::optional<Date> movieHeaderCreationTime;

    // The items that carry the content identifier, in order.
    std::vector<QuickTimeMetadataItem> contentIdentifierItems() const;
    // The items that carry the creation date, in order: `mdta` creation dates, then "©day".
    std::vector<QuickTimeMetadataItem> creationDateItems() const;

    // Throws MetadataReadError when the file cannot be opened, its top-level boxes are damaged
    // before a movie box is found, or it holds no movie box at all.
    static QuickTimeMetadata read(const std::filesystem::path& path);
    static QuickTimeMetadata read(const ByteSource& source);
};

}  // namespace kestrune
