#pragma once

#include "support/ZorvaneTestServer.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune::testing {

// The account's passkeys on the test server, with the state a real server keeps:
//   GET  /api/account/passkeys                   the signed-in account's passkeys
//   POST /api/auth/passkey/register/begin        opens a ceremony (id, challenge) for the account
//   POST /api/auth/passkey/register/finish       checks and uses up the ceremony, stores the passkey
//   POST /api/account/passkeys/<id>/revoke       removes one of the account's passkeys
// Writes need the session's CSRF token. A finish is refused (400, nothing stored) unless it names
// an open ceremony of the same account, the credential's client data carries that ceremony's
// challenge, type "webauthn.create" and the server's origin, and every byte value is base64url.
// Each ceremony is used up by its first finish, whatever the outcome. Mount it after other routes
// that cover the same paths (later routes win); it must outlive the server's use.
class ZorvanePasskeyRoutes {
public:
    static constexpr std::string_view relyingPartyName = "Zorvane Share";

    explicit ZorvanePasskeyRoutes(ZorvaneTestServer& server);

    // --- Fixtures ---
    // Stores a summary record (the wire JSON, at least "id") for the account.
    void addPasskey(const std::string& accountID, nlohmann::json summary);

    // --- What the server keeps ---
    std::vector<nlohmann::json> passkeys(const std::string& accountID) const;
    // Ceremonies begun and not yet finished.
    std::size_t openCeremonies() const;
    // The challenge of an open ceremony (base64url), or empty when there is none of that id.
    std::string challenge(const std::string& ceremonyID) const;
    std::string relyingPartyID() const { return rpID_; }
    std::string expectedOrigin() const { return origin_; }

private:
    struct Ceremony {
        std::string accountID;
        std::string challenge;
    };

    void list(const ZorvaneTestServer::Session& session, TestResponse& response) const;
    void begin(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response);
    void finish(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response);
    void revoke(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response);

    const std::string rpID_;
    const std::string origin_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<nlohmann::json>> passkeys_;
    std::map<std::string, Ceremony> ceremonies_;
    std::int64_t clock_ = 1700000000;
    // Last, so that it goes first (see RouteMount).
    RouteMount mount_;
};

}  // namespace kestrune::testing
