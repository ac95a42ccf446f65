// The item and space endpoints of ZorvaneShareClient.
#include "share-client/ZorvaneShareClient.hpp"

#include "share-wire/ZorvaneShareAnswerDecoding.hpp"
#include "share-client/ZorvaneShareEnvelopes.hpp"

#include <nlohmann/json.hpp>

namespace kestrune {

namespace {

// Reads and changes items and space covers through executeInScope, passing the same attempt count
// from each call. The changing calls obtain a CSRF token first and send it in their headers;
// reading a cover goes without one. JSON answers are decoded through envelope types, while the
// answer to a deletion is ignored.
constexpr int itemAttempts = 2;

}  // namespace

std::optional<ZorvaneShareItem> ZorvaneShareClient::spaceCover(const std::string& spaceID) {
    const auto body = executeInScope(apiURL({"api", "spaces", spaceID, "cover"}), "GET", std::nullopt, {}, itemAttempts);
    return decodeShareAnswer<ZorvaneShareEnvelopes::SpaceCoverEnvelope>(body).cover;
}

void ZorvaneShareClient::deleteItem(const std::string& id) {
    const std::string token = requireCsrfToken();
    executeInScope(apiURL({"api", "items", id}), "DELETE", std::nullopt, HttpHeaders{{"X-CSRF-Token", token}},
                   itemAttempts);
}

ZorvaneShareItem ZorvaneShareClient::setSpaceCover(const std::string& spaceID, const std::string& itemID) {
    const std::string token = requireCsrfToken();
    const auto bytes = jsonRequestBody({{"item_id", itemID}});
    const auto body = executeInScope(apiURL({"api", "spaces", spaceID, "cover"}), "PUT", bytes,
                                     jsonMutationHeaders(token), itemAttempts);
    auto cover = decodeShareAnswer<ZorvaneShareEnvelopes::SpaceCoverEnvelope>(body).cover;
    // In spaceCover an absent cover is an ordinary result; here one was just set, so an answer
    // without it is an error.
    if (!cover) throw ZorvaneShareError::invalidResponse("server did not return the selected Album cover");
    return std::move(*cover);
}

bool ZorvaneShareClient::copyItem(const std::string& itemID, const std::string& destinationSpaceID) {
    const std::string token = requireCsrfToken();
    const auto bytes = jsonRequestBody({{"destination_space_id", destinationSpaceID}});
    const auto body = executeInScope(apiURL({"api", "items", itemID, "copy-to-space"}), "POST", bytes,
                                     jsonMutationHeaders(token), itemAttempts);
    // The result is the answer's reused flag, not a sign of success: a failed request leaves by
    // exception.
    return decodeShareAnswer<ZorvaneShareEnvelopes::ItemCopyToSpaceResponse>(body).reused;
}

}  // namespace kestrune
