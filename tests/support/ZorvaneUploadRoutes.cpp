#include "support/ZorvaneUploadRoutes.hpp"

namespace kestrune::testing {

ZorvaneUploadRoutes::ZorvaneUploadRoutes(ZorvaneTestServer& server) {
    server.authenticatedRoute("GET", "/api/uploads/([^/]+)",
                              [this](const ZorvaneTestServer::Session& session, const TestRequest& request,
                                     TestResponse& response) {
                                  std::lock_guard lock(mutex_);
                                  const auto found = uploads_.find(request.captures.at(0));
                                  if (found == uploads_.end() || found->second.accountID != session.accountID) {
                                      response.setJson({{"detail", {{"code", "upload_not_found"},
                                                                    {"message", "No such upload."}}}},
                                                       404);
                                      return;
                                  }
                                  response.setJson(found->second.status);
                              });
}

nlohmann::json ZorvaneUploadRoutes::addOpenUpload(const std::string& accountID, const std::string& uploadID,
                                                  std::int64_t expectedSize, std::int64_t chunkSize) {
    const std::int64_t totalChunks = chunkSize > 0 ? (expectedSize + chunkSize - 1) / chunkSize : 0;
    nlohmann::json status = {
        {"upload_id", uploadID},      {"status", "open"},       {"expected_size", expectedSize},
        {"chunk_size", chunkSize},    {"total_chunks", totalChunks}, {"received_chunks", 0},
        {"received_bytes", 0},        {"chunks", nlohmann::json::array()}, {"expired", false},
        {"terminal", false},          {"finalize_in_progress", false}, {"recoverable", false},
        {"item_id", nullptr},         {"sha256", nullptr},
    };
    std::lock_guard lock(mutex_);
    uploads_[uploadID] = {accountID, status};
    return status;
}

}  // namespace kestrune::testing
