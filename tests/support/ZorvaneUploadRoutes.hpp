#pragma once

#include "support/ZorvaneTestServer.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kestrune::testing {

// The server's resumable uploads as far as their status goes: GET /api/uploads/<id> answers the
// status record of an upload of the signed-in account, and 404 "upload_not_found" for any other id
// (another account's included). Mounts itself on `server`, which it must not outlive.
class ZorvaneUploadRoutes {
public:
    explicit ZorvaneUploadRoutes(ZorvaneTestServer& server);

    // An open upload with no chunks yet; returns its status record.
    nlohmann::json addOpenUpload(const std::string& accountID, const std::string& uploadID, std::int64_t expectedSize,
                                 std::int64_t chunkSize);

private:
    struct Upload {
        std::string accountID;
        nlohmann::json status;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Upload> uploads_;
};

}  // namespace kestrune::testing
