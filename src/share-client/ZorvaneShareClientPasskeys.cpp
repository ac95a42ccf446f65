// The account endpoints of ZorvaneShareClient that carry passkey records.
#include "share-client/ZorvaneShareClient.hpp"

#include "share-wire/ZorvaneShareAnswerDecoding.hpp"
#include "sign-in/ZorvanePasskeyListResponse.hpp"

#include <nlohmann/json.hpp>

namespace kestrune {

namespace {

constexpr int listAttempts = 2;
constexpr int beginAttempts = 2;
// A single attempt, unlike begin: a repeated finish could present a credential that the server has
// already registered with the first one.
constexpr int finishAttempts = 1;

}  // namespace

std::vector<ZorvanePasskeySummary> ZorvaneShareClient::passkeys() {
    const auto body =
        executeInScope(apiURL({"api", "account", "passkeys"}), "GET", std::nullopt, {}, listAttempts);
    return decodeShareAnswer<ZorvanePasskeyListResponse>(body).passkeys;
}

// First half of the registration: the caller has a credential created from the returned options
// and passes the result to finishPasskeyRegistration. Beginning creates no credential yet, so it
// may be attempted twice.
ZorvanePasskeyCeremonyResponse<ZorvanePasskeyCreationOptions> ZorvaneShareClient::beginPasskeyRegistration() {
    const std::string token = requireCsrfToken();
    const auto body = executeInScope(apiURL({"api", "auth", "passkey", "register", "begin"}), "POST",
                                     jsonRequestBody(nlohmann::json::object()), jsonMutationHeaders(token),
                                     beginAttempts);
    return decodeShareAnswer<ZorvanePasskeyCeremonyResponse<ZorvanePasskeyCreationOptions>>(body);
}

ZorvanePasskeyRegistrationFinishResponse ZorvaneShareClient::finishPasskeyRegistration(
    const ZorvanePasskeyRegistrationFinishRequest& request) {
    // Asked for again instead of being kept from the begin call, since the transport's token may
    // have changed while the user was confirming the passkey.
    const std::string token = requireCsrfToken();
    const auto bytes = jsonRequestBody(request.toJson());
    // If this fails without a clear answer, the passkey may still have been stored; passkeys()
    // shows whether it was.
    const auto body = executeInScope(apiURL({"api", "auth", "passkey", "register", "finish"}), "POST", bytes,
                                     jsonMutationHeaders(token), finishAttempts);
    return decodeShareAnswer<ZorvanePasskeyRegistrationFinishResponse>(body);
}

}  // namespace kestrune
