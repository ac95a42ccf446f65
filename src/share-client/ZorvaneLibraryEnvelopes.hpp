#pragma once

#include "share-client/ZorvaneLibraryMapCluster.hpp"
#include "share-client/ZorvanePersonalAlbum.hpp"
#include "share-client/ZorvaneShareDownloadLink.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// The wrappers of the library answers whose inner records are the library's own. Decode-only;
// every fromJson throws WireDecodingError and one bad element fails the whole answer.
struct ZorvaneLibraryEnvelopes {
    // GET /api/library/download-links
    struct LibraryLinksEnvelope {
        std::vector<ZorvaneShareDownloadLink> links;
        static LibraryLinksEnvelope fromJson(const nlohmann::json& value, const std::string& path);
    };

    // POST /api/library/personal-albums
    struct LibraryAlbumEnvelope {
        ZorvanePersonalAlbum album;
        static LibraryAlbumEnvelope fromJson(const nlohmann::json& value, const std::string& path);
    };

    // GET /api/library/map. The server decides how many clusters it answers: tens of thousands
    // are decoded one by one from the body (fromBody), never as one parsed document.
    struct LibraryMapEnvelope {
        std::vector<ZorvaneLibraryMapCluster> clusters;
        static LibraryMapEnvelope fromJson(const nlohmann::json& value, const std::string& path);
        static LibraryMapEnvelope fromBody(std::span<const std::uint8_t> body);
    };
};

}  // namespace kestrune
