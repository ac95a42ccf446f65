#pragma once

#include "share-client/ZorvaneShareItem.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// The one- and two-member objects in which the server wraps most answers. Decode-only;
// every fromJson throws WireDecodingError and one bad element fails the whole answer.
struct ZorvaneShareEnvelopes {
    // GET /api/spaces
    struct SpacesEnvelope {
        std::vector<ZorvaneShareSpace> spaces;
        static SpacesEnvelope fromJson(const nlohmann::json& value, const std::string& path);
    };

    // GET /api/spaces/<id>/items, /api/library/recent-uploads, /api/library/personal-albums/<id>/items.
    // A library's lists reach 100,000 items: they are decoded item by item from the body
    // (fromBody), never as one parsed document.
    struct ItemsEnvelope {
        std::vector<ZorvaneShareItem> items;
        static ItemsEnvelope fromJson(const nlohmann::json& value, const std::string& path);
        static ItemsEnvelope fromBody(std::span<const std::uint8_t> body);
    };
    using LibraryItemsEnvelope = ItemsEnvelope;

    // GET and PUT /api/spaces/<id>/cover; null and absent both mean "no cover".
    struct SpaceCoverEnvelope {
        std::optional<ZorvaneShareItem> cover;
        static SpaceCoverEnvelope fromJson(const nlohmann::json& value, const std::string& path);
    };

    // GET /api/library/favorites
    struct LibraryFavoriteIDsEnvelope {
        std::vector<std::string> itemIDs;
        static LibraryFavoriteIDsEnvelope fromJson(const nlohmann::json& value, const std::string& path);
    };

    // GET /api/library/photos; `albums` are the album ids the server applied as a filter.
    struct LibraryPhotosEnvelope {
        std::vector<ZorvaneShareItem> items;
        std::optional<std::vector<std::string>> albums;
        static LibraryPhotosEnvelope fromJson(const nlohmann::json& value, const std::string& path);
        static LibraryPhotosEnvelope fromBody(std::span<const std::uint8_t> body);
    };

    // POST /api/uploads; every member may be missing, the upload code decides what that means.
    struct UploadCreateResponse {
        std::optional<std::string> uploadID;
        std::optional<std::int64_t> chunkSize;
        std::optional<std::string> status;
        std::optional<std::string> itemID;
        std::optional<std::string> sha256;
        static UploadCreateResponse fromJson(const nlohmann::json& value, const std::string& path);
    };

    // POST /api/uploads/<id>/finalize
    struct UploadFinalizeResponse {
        struct Item {
            std::string id;
        };
        std::optional<Item> item;
        std::string sha256;
        static UploadFinalizeResponse fromJson(const nlohmann::json& value, const std::string& path);
    };

    // POST /api/items/<id>/copy-to-space
    struct ItemCopyToSpaceResponse {
        std::string itemID;
        bool reused = false;
        static ItemCopyToSpaceResponse fromJson(const nlohmann::json& value, const std::string& path);
    };
};

}  // namespace kestrune
