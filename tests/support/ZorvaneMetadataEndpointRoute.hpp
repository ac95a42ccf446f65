#pragma once

#include "support/ZorvaneTestServer.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// One answer of the metadata endpoint: an HTTP status with an envelope, or a bare status.
struct MetadataEndpointAnswer {
    int httpStatus = 200;
    // The envelope's "status"; absent: a bare error body instead of an envelope.
    std::optional<std::string> status = "ready";
    std::optional<std::string> retryAfterHeader;
    std::optional<int> retryAfterMember;

    static MetadataEndpointAnswer ready() { return {}; }
    static MetadataEndpointAnswer busy(std::optional<std::string> header, std::optional<int> member = std::nullopt) {
        return {202, "busy", std::move(header), member};
    }
    static MetadataEndpointAnswer bare(int httpStatus) { return {httpStatus, std::nullopt, std::nullopt, std::nullopt}; }
};

// GET /api/items/<id>/metadata for a signed-in session: the item's fields (set per item) in the
// server's envelope, status "ready" unless a script says otherwise. An "old server" answers 404
// (or 405) to every metadata request, so clients fall back to the original's bytes.
class ZorvaneMetadataEndpointRoute {
public:
    static constexpr const char* pattern = "/api/items/([^/]+)/metadata";

    explicit ZorvaneMetadataEndpointRoute(ZorvaneTestServer& server);

    void setFields(const std::string& itemID, nlohmann::json fields);
    // The next requests take the answers in order, one each; then "ready" again.
    void script(std::vector<MetadataEndpointAnswer> answers);
    // 0 for a server with the endpoint; 404 or 405 for one without.
    void setOldServer(int status);

private:
    ZorvaneTestServer& server_;
    std::mutex mutex_;
    std::map<std::string, nlohmann::json> fields_;
    std::deque<MetadataEndpointAnswer> script_;
    int oldServer_ = 0;
    // Last, so that it goes first (see RouteMount).
    RouteMount mount_;
};

}  // namespace kestrune::testing
