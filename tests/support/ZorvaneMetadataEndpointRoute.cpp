/*
 * Answers metadata requests from state that a test sets up beforehand. For each request the
 * handler takes the next scripted answer and the item's fields under mutex_, then builds the JSON
 * from its own copies after the lock is gone. The old-server status overrides both the script and
 * the fields.
 */
#include "support/ZorvaneMetadataEndpointRoute.hpp"

namespace kestrune::testing {

ZorvaneMetadataEndpointRoute::ZorvaneMetadataEndpointRoute(ZorvaneTestServer& server)
    : server_(server), mount_(server.http()) {
    const auto registering = mount_.registering();
    server_.authenticatedRoute("GET", pattern, [this](const ZorvaneTestServer::Session&, const TestRequest& request,
                                                      TestResponse& response) {
        const std::string itemID = request.captures.at(0);
        MetadataEndpointAnswer answer;
        nlohmann::json fields = nlohmann::json::object();
        {
            std::lock_guard lock(mutex_);
            // Returns before the script is touched, so scripted answers stay queued while the
            // old-server status is set.
            if (oldServer_ != 0) return response.setJson({{"detail", "Not Found"}}, oldServer_);
            if (!script_.empty()) {
                answer = script_.front();
                script_.pop_front();
            }
            // An item without fields is not an error: its envelope carries an empty metadata
            // object.
            if (const auto found = fields_.find(itemID); found != fields_.end()) fields = found->second;
        }
        // A bare answer ends here, so it carries neither an envelope nor a Retry-After header.
        if (!answer.status) return response.setJson({{"detail", "metadata unavailable"}}, answer.httpStatus);
        nlohmann::json envelope = {{"version", 1},        {"status", *answer.status}, {"cached", false},
                                   {"item_id", itemID},   {"metadata", fields}};
        // The body member and the header below are set independently, so busy("5", 7) sends 7 in
        // the envelope and 5 in the header.
        if (answer.retryAfterMember) envelope["retry_after"] = *answer.retryAfterMember;
        response.setJson(envelope, answer.httpStatus);
        if (answer.retryAfterHeader) response.headers.set("Retry-After", *answer.retryAfterHeader);
    });
}

void ZorvaneMetadataEndpointRoute::setFields(const std::string& itemID, nlohmann::json fields) {
    std::lock_guard lock(mutex_);
    fields_[itemID] = std::move(fields);
}

void ZorvaneMetadataEndpointRoute::script(std::vector<MetadataEndpointAnswer> answers) {
    std::lock_guard lock(mutex_);
    // Replaces answers left over from an earlier script instead of queueing behind them.
    script_.assign(answers.begin(), answers.end());
}

void ZorvaneMetadataEndpointRoute::setOldServer(int status) {
    std::lock_guard lock(mutex_);
    oldServer_ = status;
}

}  // namespace kestrune::testing
