/*
 * Serves passkey registration for signed-in test accounts and keeps the resulting passkeys in
 * memory. A begin call files a random challenge under a ceremony id, and the matching finish takes
 * that ceremony out, checks the credential against it and appends a summary to the account's list.
 * Listing, revoking and the exclude list of a later begin read that same list, so a stored passkey
 * shows up in each of them. Handlers and test accessors share the maps through one mutex, which
 * they hold while they touch them.
 */
#include "support/ZorvanePasskeyRoutes.hpp"

#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"
#include "sign-in/Base64URL.hpp"

#include <algorithm>
#include <optional>

namespace kestrune::testing {

namespace {

using nlohmann::json;

// The body is {"detail": {"code": ..., "message": ...}}. Handlers write "return refuse(...)", so a
// refusal also ends the handler.
void refuse(TestResponse& response, int status, const std::string& code, const std::string& message) {
    response.setJson({{"detail", {{"code", code}, {"message", message}}}}, status);
}

// A string member that is present, a string and not empty.
std::optional<std::string> nonEmptyString(const json& object, const char* key) {
    const auto found = object.find(key);
    // The type is tested before get, which would throw on a number or null. On a value that is not
    // an object, find gives end(), so that case also comes out as nullopt.
    if (found == object.end() || !found->is_string() || found->get<std::string>().empty()) return std::nullopt;
    return found->get<std::string>();
}

// The reason a registration credential is unusable, or nullopt when it holds together.
std::optional<std::string> credentialFault(const json& credential, const std::string& challenge,
                                           const std::string& origin) {
    // Checks run from the outside in and stop at the first fault, because each later step relies
    // on the earlier ones: the members of "response" are read only once it is known to be an
    // object.
    if (!credential.is_object()) return "credential is not an object";
    const auto id = nonEmptyString(credential, "id");
    if (!id || !base64URLDecode(*id)) return "credential id is not base64url";
    // Both sides are optionals and id is already set here, so a missing rawId counts as a
    // difference. The same holds for the comparisons with plain strings below: an absent member
    // never matches.
    if (nonEmptyString(credential, "rawId") != id) return "rawId differs from id";
    if (nonEmptyString(credential, "type") != "public-key") return "credential type is not public-key";
    const auto response = credential.find("response");
    if (response == credential.end() || !response->is_object()) return "credential response is missing";
    const auto attestation = nonEmptyString(*response, "attestationObject");
    if (!attestation || !base64URLDecode(*attestation)) return "attestationObject is not base64url";
    // Transports may be left out, and an empty list passes because all_of is true for an empty
    // range. One entry that is not a string fails the whole credential.
    if (const auto transports = response->find("transports"); transports != response->end()) {
        if (!transports->is_array() ||
            !std::all_of(transports->begin(), transports->end(), [](const json& t) { return t.is_string(); })) {
            return "transports is not a list of strings";
        }
    }
    const auto clientDataText = nonEmptyString(*response, "clientDataJSON");
    const auto clientDataBytes = clientDataText ? base64URLDecode(*clientDataText) : std::nullopt;
    if (!clientDataBytes) return "clientDataJSON is not base64url";
    // With exceptions turned off, bytes that do not parse give a discarded value, which is not an
    // object and so falls into the refusal below.
    const json clientData = json::parse(clientDataBytes->begin(), clientDataBytes->end(), nullptr, false);
    if (!clientData.is_object()) return "clientDataJSON is not JSON";
    if (nonEmptyString(clientData, "type") != "webauthn.create") return "client data is not a registration";
    // The challenge is compared as base64url text, exactly as begin sent it, and is not decoded
    // first.
    if (nonEmptyString(clientData, "challenge") != challenge) return "challenge mismatch";
    if (nonEmptyString(clientData, "origin") != origin) return "origin mismatch";
    return std::nullopt;
}

}  // namespace

ZorvanePasskeyRoutes::ZorvanePasskeyRoutes(ZorvaneTestServer& server)
    : rpID_(server.origin().host()), origin_(server.origin().origin()), mount_(server.http()) {
    const auto registering = mount_.registering();
    server.authenticatedRoute("GET", "/api/account/passkeys",
                              [this](const ZorvaneTestServer::Session& session, const TestRequest&,
                                     TestResponse& response) { list(session, response); });
    server.mutatingRoute("POST", "/api/auth/passkey/register/begin",
                         [this](const ZorvaneTestServer::Session& session, const TestRequest& request,
                                TestResponse& response) { begin(session, request, response); });
    server.mutatingRoute("POST", "/api/auth/passkey/register/finish",
                         [this](const ZorvaneTestServer::Session& session, const TestRequest& request,
                                TestResponse& response) { finish(session, request, response); });
    // The one capture group is the credential id, which revoke reads as captures.at(0). It matches
    // a single path segment, so an id cannot contain a slash.
    server.mutatingRoute("POST", "/api/account/passkeys/([^/]+)/revoke",
                         [this](const ZorvaneTestServer::Session& session, const TestRequest& request,
                                TestResponse& response) { revoke(session, request, response); });
}

// The summary is stored as given, without the duplicate check that finish makes. Of two records
// with the same id, a revoke removes only the first.
void ZorvanePasskeyRoutes::addPasskey(const std::string& accountID, nlohmann::json summary) {
    std::lock_guard lock(mutex_);
    passkeys_[accountID].push_back(std::move(summary));
}

std::vector<nlohmann::json> ZorvanePasskeyRoutes::passkeys(const std::string& accountID) const {
    std::lock_guard lock(mutex_);
    const auto found = passkeys_.find(accountID);
    return found == passkeys_.end() ? std::vector<nlohmann::json>{} : found->second;
}

std::size_t ZorvanePasskeyRoutes::openCeremonies() const {
    std::lock_guard lock(mutex_);
    return ceremonies_.size();
}

// Only open ceremonies are known here, so a test must read the challenge before it sends the
// finish that uses the ceremony up.
std::string ZorvanePasskeyRoutes::challenge(const std::string& ceremonyID) const {
    std::lock_guard lock(mutex_);
    const auto found = ceremonies_.find(ceremonyID);
    return found == ceremonies_.end() ? std::string() : found->second.challenge;
}

void ZorvanePasskeyRoutes::list(const ZorvaneTestServer::Session& session, TestResponse& response) const {
    std::lock_guard lock(mutex_);
    json list = json::array();
    // An account with no entry gets an empty list with a normal answer, not an error.
    if (const auto found = passkeys_.find(session.accountID); found != passkeys_.end()) {
        for (const auto& passkey : found->second) list.push_back(passkey);
    }
    response.setJson({{"passkeys", list}});
}

void ZorvanePasskeyRoutes::begin(const ZorvaneTestServer::Session& session, const TestRequest& request,
                                 TestResponse& response) {
    // An empty body does not parse and is refused, while "{}" is enough: no member of the body is
    // read.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return refuse(response, 400, "invalid_body", "Expected a JSON object");

    std::lock_guard lock(mutex_);
    const std::string ceremonyID = "reg-" + hexLower(secureRandomBytes(12));
    const std::string challenge = base64URLEncode(secureRandomBytes(32));
    // The account is kept with the challenge so that finish can turn away another account. Earlier
    // ceremonies of the account stay open, so several can run side by side.
    ceremonies_[ceremonyID] = {session.accountID, challenge};

    json exclude = json::array();
    // Tells the client which credentials the account already has. Fixture records may lack
    // members, so the defaults stand in: an empty id and an empty transports list.
    if (const auto found = passkeys_.find(session.accountID); found != passkeys_.end()) {
        for (const auto& passkey : found->second) {
            exclude.push_back({{"id", passkey.value("id", "")}, {"type", "public-key"},
                               {"transports", passkey.value("transports", json::array())}});
        }
    }
    // The handle is derived from the account id alone, so each ceremony of one account carries the
    // same handle.
    const std::string userHandle = base64URLEncode(session.accountID);
    response.setJson({{"ceremony_id", ceremonyID},
                      {"publicKey",
                       {{"rp", {{"id", rpID_}, {"name", relyingPartyName}}},
                        {"user", {{"id", userHandle}, {"name", session.accountID}, {"displayName", session.accountID}}},
                        {"challenge", challenge},
                        {"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -7}}, {{"type", "public-key"}, {"alg", -257}}}},
                        {"timeout", 60000},
                        {"excludeCredentials", exclude},
                        {"authenticatorSelection", {{"residentKey", "required"}, {"userVerification", "required"}}},
                        {"attestation", "none"}}}});
}

void ZorvanePasskeyRoutes::finish(const ZorvaneTestServer::Session& session, const TestRequest& request,
                                  TestResponse& response) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return refuse(response, 400, "invalid_body", "Expected a JSON object");
    const auto ceremonyID = nonEmptyString(body, "ceremony_id");
    const auto label = nonEmptyString(body, "label");
    // A body refused up to this point leaves the ceremony open, so the client can send the finish
    // again with the same ceremony id.
    if (!ceremonyID || !label) return refuse(response, 400, "invalid_body", "ceremony_id and label are required");

    std::lock_guard lock(mutex_);
    const auto found = ceremonies_.find(*ceremonyID);
    // A ceremony of another account gets the same answer as an unknown one, and stays open for its
    // owner.
    if (found == ceremonies_.end() || found->second.accountID != session.accountID) {
        return refuse(response, 400, "ceremony_not_found", "Passkey ceremony expired or unknown");
    }
    // Copied because the erase below invalidates the iterator, and the challenge is still needed
    // for the check.
    const Ceremony ceremony = found->second;
    // Erased before the credential is checked, so a faulty credential uses the ceremony up too. A
    // second finish with that id gets ceremony_not_found, and the client has to begin again.
    ceremonies_.erase(found);

    // The body is const, and operator[] on a const object must not be given a missing key. A
    // missing credential becomes null instead, which credentialFault reports as not an object.
    const json credential = body.contains("credential") ? body["credential"] : json();
    if (const auto fault = credentialFault(credential, ceremony.challenge, origin_)) {
        return refuse(response, 400, "invalid_credential", *fault);
    }
    auto& mine = passkeys_[session.accountID];
    const std::string id = credential["id"].get<std::string>();
    // Looks only at this account's list, so the same id may exist under another account. The
    // ceremony is already gone when this answers 409.
    if (std::any_of(mine.begin(), mine.end(), [&](const json& passkey) { return passkey.value("id", "") == id; })) {
        return refuse(response, 409, "credential_exists", "This passkey is already registered");
    }
    const json& credentialResponse = credential["response"];
    // The creation time comes from a counter, not the system clock: the first stored passkey gets
    // 1700000001, the next 1700000002. Refused finishes return earlier and do not advance it, so
    // the values follow the order of registration.
    json summary = {{"id", id},
                    {"label", *label},
                    {"created_at", ++clock_},
                    {"last_used_at", nullptr},
                    {"transports", credentialResponse.value("transports", json::array())},
                    {"backup_eligible", true},
                    {"backup_state", false},
                    {"synced", false},
                    {"algorithm", -7}};
    mine.push_back(summary);
    response.setJson({{"ok", true}, {"passkey", summary}});
}

void ZorvanePasskeyRoutes::revoke(const ZorvaneTestServer::Session& session, const TestRequest& request,
                                  TestResponse& response) {
    std::lock_guard lock(mutex_);
    // The search covers the caller's own list only, so another account's credential id answers 404
    // like an unknown one.
    auto& mine = passkeys_[session.accountID];
    const std::string& id = request.captures.at(0);
    const auto found =
        std::find_if(mine.begin(), mine.end(), [&](const json& passkey) { return passkey.value("id", "") == id; });
    if (found == mine.end()) return refuse(response, 404, "not_found", "Passkey not found");
    mine.erase(found);
    response.setJson({{"ok", true}});
}

}  // namespace kestrune::testing
