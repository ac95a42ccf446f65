#pragma once

#include "share-client/ZorvaneLibraryFaceBox.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// A person recognised in the library.
struct ZorvaneLibraryPerson {
    std::string id;
    std::optional<std::string> name;
    // 0 is not pinned; any other value is pinned.
    std::int64_t pinned = 0;
    std::optional<std::string> coverItemID;
    // As the server sends it.
    std::optional<std::int64_t> firstSeenAt;
    std::int64_t faceCount = 0;
    std::optional<std::string> previewURL;
    std::optional<ZorvaneShareItem> coverItem;
    std::optional<ZorvaneLibraryFaceBox> coverFace;

    bool isPinned() const { return pinned != 0; }

    // Throws WireDecodingError.
    static ZorvaneLibraryPerson fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvaneLibraryPerson&) const = default;
};

}  // namespace kestrune
