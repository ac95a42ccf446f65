// The account's passkey endpoints against the HTTPS test server with real passkey state: what the
// server received, what the client returned, and what the server kept.
#include "support/ShareClientFixture.hpp"

#include "platform/net/HttpTransportError.hpp"
#include "sign-in/Base64URL.hpp"
#include "support/ZorvanePasskeyRoutes.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Ceremony = ZorvanePasskeyCeremonyResponse<ZorvanePasskeyCreationOptions>;

// Checks listing, beginning, finishing and revoking passkeys from three sides: the request sent,
// the value or error returned, and the passkeys and ceremonies the server still holds. The fixture
// seeds two accounts and connects a client as the first; answer plays the authenticator, turning a
// begun ceremony into a finish request. Two tests walk tables of calls, one following a passkey
// through its whole life and one going through failures, with scripted faults or the real routes
// deciding the outcome. The rest cover a lost answer, a missing token, an unwritable label and an
// expired session.
const json existingPasskey = {{"id", "pk-old"},      {"label", "Phone"},       {"created_at", 1600000000},
                              {"transports", {"hybrid"}}, {"backup_eligible", true}, {"backup_state", true},
                              {"synced", true},      {"aaguid", "fbfc3007"}};

class PasskeyEndpoints : public ShareClientFixture {
protected:
    // Seeds the server before SetUp connects the client. The second account exists so that a
    // revoke across accounts can be tried and its passkey counted afterwards.
    PasskeyEndpoints() {
        passkeyState.addPasskey("acct-1", existingPasskey);
        passkeyState.addPasskey("acct-2", {{"id", "pk-theirs"}, {"label", "Not yours"}, {"transports", json::array()},
                                           {"backup_eligible", false}, {"backup_state", false}, {"synced", false}});
    }

    // The check sits here and not in the constructor because ASSERT macros return from the
    // function, which a constructor does not allow. A fatal failure in SetUp also keeps the test
    // body from running without the token that the changing calls need.
    void SetUp() override {
        client = makeClient();
        // Kept because later tests derive the expected CSRF token from it and expire this very
        // session.
        sessionValue = connectWithNewSession(*client);
        ASSERT_TRUE(client->authenticatedTransport().csrfToken());
    }

    // What a platform authenticator hands back for `ceremony`: client data naming the ceremony's
    // challenge and this server's origin, every byte value in base64url.
    ZorvanePasskeyRegistrationFinishRequest answer(const Ceremony& ceremony, const std::string& label,
                                                   const std::string& credentialID = "bmV3LWtleQ") {
        const json clientData = {{"type", "webauthn.create"},
                                 {"challenge", ceremony.publicKey.challenge},
                                 {"origin", passkeyState.expectedOrigin()}};
        ZorvanePasskeyRegistrationFinishRequest request;
        request.ceremonyID = ceremony.ceremonyID;
        request.label = label;
        // In WebAuthn's JSON form id is the base64url text of rawId, so both fields carry the same
        // string.
        request.credential.id = credentialID;
        request.credential.rawId = credentialID;
        // The serialized text is what gets encoded; its challenge is what the server compares with
        // the open ceremony, as the mismatch row below shows.
        request.credential.response.clientDataJSON = base64URLEncode(clientData.dump());
        // The literal is split because a hex escape takes every hex digit that follows: written as
        // one piece, the c and f would be read as part of the escape.
        request.credential.response.attestationObject = base64URLEncode(std::string_view("\xa3" "cfmtdnone"));
        request.credential.response.transports = std::vector<std::string>{"internal", "hybrid"};
        return request;
    }

    // The requests of the passkey routes since the last clearLog (identity look-ups left out).
    std::vector<TestRequest> passkeyRequests() {
        // Connecting and session checks may ask /api/me; dropping those keeps the request counts
        // about the passkey call itself.
        std::vector<TestRequest> found;
        for (const auto& request : server.http().requests()) {
            if (request.path != "/api/me") found.push_back(request);
        }
        return found;
    }

    // Reads the server's own state, not the client's list, so it shows what a call really changed.
    // Comparisons depend on order: the seeded passkey comes before a newly registered one.
    std::vector<std::string> keptIDs() {
        std::vector<std::string> ids;
        for (const auto& passkey : passkeyState.passkeys("acct-1")) ids.push_back(passkey["id"].get<std::string>());
        return ids;
    }

    // Declared before the client, so it outlives it on destruction.
    ZorvanePasskeyRoutes passkeyState{server};
    std::unique_ptr<ZorvaneShareClient> client;
    std::string sessionValue;
};

// Flattens a summary into a JSON array that can be compared in one step. The creation time is
// reduced to whether it is present, since the test does not control the time given to a new
// passkey; a missing aaguid becomes null.
json describe(const ZorvanePasskeySummary& s) {
    return {s.id, s.label, s.transports, s.createdAt.has_value(), s.synced, s.aaguid ? json(*s.aaguid) : json(nullptr)};
}

// The rows are one sequence and cannot be reordered: begin fills the ceremony, finish uses it up,
// the second list expects both passkeys, and revoke leaves just the new one.
TEST_F(PasskeyEndpoints, EachEndpointSendsItsRequestAndDecodesTheAnswer) {
    // Empty while the table is built and filled by the begin row. That is why body, result and
    // kept are functions, called after the row's request, and not stored values.
    std::optional<Ceremony> ceremony;
    struct Row {
        const char* name;
        std::function<json(ZorvaneShareClient&)> call;
        std::string method;
        std::string path;
        // Absent: no body and no Content-Type; present: this JSON with Content-Type.
        std::function<std::optional<json>()> body;
        bool csrf;
        std::function<json()> result;
        std::function<void()> kept = [] {};
    };
    const auto none = [] { return std::optional<json>(); };
    const std::vector<Row> rows = {
        {"list the account's passkeys",
         [](ZorvaneShareClient& c) {
             // Starts as an explicit array, because a default json value is null and an empty list
             // would then not compare as an array.
             json list = json::array();
             for (const auto& summary : c.passkeys()) list.push_back(describe(summary));
             return list;
         },
         "GET", "/api/account/passkeys", none, false,
         [] { return json{{"pk-old", "Phone", {"hybrid"}, true, true, "fbfc3007"}}; }},
        {"begin a registration",
         [&](ZorvaneShareClient& c) {
             ceremony = c.beginPasskeyRegistration();
             const auto& o = ceremony->publicKey;
             json excluded = json::array();
             for (const auto& d : o.excludeCredentials.value()) excluded.push_back(d.id);
             // The challenge differs between ceremonies, so its decoded length of 32 bytes is
             // compared here and its value is matched against the server's in the kept step. The
             // value() calls throw on an absent field, which fails the row.
             return json{o.rp.id, o.rp.name, base64URLDecode(o.user.id).value(), o.user.name,
                         base64URLDecode(o.challenge).value().size(), excluded, o.attestation.value()};
         },
         "POST", "/api/auth/passkey/register/begin", [] { return std::optional(json::object()); }, true,
         [&] {
             const std::string id = "acct-1";
             return json{passkeyState.relyingPartyID(), ZorvanePasskeyRoutes::relyingPartyName,
                         std::vector<std::uint8_t>(id.begin(), id.end()), "acct-1", 32, {"pk-old"}, "none"};
         },
         [&] {
             // One ceremony is open, and the server holds the same challenge the client decoded.
             EXPECT_EQ(passkeyState.openCeremonies(), 1u);
             EXPECT_EQ(passkeyState.challenge(ceremony->ceremonyID), ceremony->publicKey.challenge);
         }},
        {"finish it with the authenticator's answer",
         [&](ZorvaneShareClient& c) {
             // Given the same ceremony and label, answer builds the same request again, so the
             // body step can recompute what was sent.
             const auto finished = c.finishPasskeyRegistration(answer(*ceremony, "Laptop"));
             return json{finished.ok, describe(finished.passkey)};
         },
         "POST", "/api/auth/passkey/register/finish", [&] { return std::optional(answer(*ceremony, "Laptop").toJson()); },
         true, [] { return json{true, {"bmV3LWtleQ", "Laptop", {"internal", "hybrid"}, true, false, nullptr}}; },
         [&] {
             EXPECT_EQ(keptIDs(), (std::vector<std::string>{"pk-old", "bmV3LWtleQ"}));
             // Finishing consumes the ceremony, so none is left open.
             EXPECT_EQ(passkeyState.openCeremonies(), 0u);
         }},
        {"the list holds the new passkey",
         [](ZorvaneShareClient& c) {
             json ids = json::array();
             for (const auto& summary : c.passkeys()) ids.push_back(summary.id);
             return ids;
         },
         "GET", "/api/account/passkeys", none, false, [] { return json{"pk-old", "bmV3LWtleQ"}; }},
        {"revoke the old one",
         [](ZorvaneShareClient& c) {
             c.revokePasskey("pk-old");
             return json(nullptr);
         },
         "POST", "/api/account/passkeys/pk-old/revoke", [] { return std::optional(json::object()); }, true,
         [] { return json(nullptr); }, [&] { EXPECT_EQ(keptIDs(), std::vector<std::string>{"bmV3LWtleQ"}); }},
    };

    // One session serves all the rows, so one token is expected throughout.
    const std::string token = server.csrfToken(sessionValue);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing per row is what lets the check below demand exactly one request.
        server.http().clearLog();
        json result;
        // Fatal on purpose: after a failed begin, the following rows would dereference an empty
        // ceremony.
        ASSERT_NO_THROW(result = row.call(*client));
        EXPECT_EQ(result, row.result());
        row.kept();

        const auto requests = passkeyRequests();
        ASSERT_EQ(requests.size(), 1u);
        const TestRequest& sent = requests.front();
        EXPECT_EQ(sent.method, row.method);
        EXPECT_EQ(sent.path, row.path);
        EXPECT_TRUE(sent.query.empty());
        // Changing calls must carry the exact token, while the reading ones must not send the
        // header at all.
        EXPECT_EQ(sent.headers.value("X-CSRF-Token"), row.csrf ? std::optional(token) : std::nullopt);
        if (const auto body = row.body()) {
            EXPECT_EQ(sent.headers.value("Content-Type"), "application/json");
            // Compared as parsed JSON, so key order and spacing do not matter.
            EXPECT_EQ(json::parse(sent.body), *body);
        } else {
            EXPECT_EQ(sent.headers.value("Content-Type"), std::nullopt);
            EXPECT_TRUE(sent.body.empty());
        }
    }
    // The finish body carries the registration record's exact keys, "transports" included.
    EXPECT_EQ(answer(*ceremony, "Laptop").toJson()["credential"]["response"].size(), 3u);
}

TEST_F(PasskeyEndpoints, FailuresAreReportedAsTheServerMeantThem) {
    using K = ZorvaneShareError::Kind;
    // One failing call with its expected error, request count, pauses and remaining passkeys.
    // Without a script the server's real passkey state produces the error; with one, the scripted
    // answer replaces the route's.
    struct Row {
        const char* name;
        std::optional<std::tuple<std::string, std::string, std::vector<TestFault>>> script;
        // Begins a ceremony first (unscripted) when the call needs one.
        std::function<void(ZorvaneShareClient&, const Ceremony&)> call;
        K kind;
        int status;
        std::string text;
        // Requests to the scripted or called route, the begin of the set-up left out.
        std::size_t requests;
        std::vector<Duration> sleeps;
        // The default applies to every row in the table: no failed call may add or remove a
        // passkey of the account.
        std::vector<std::string> kept = {"pk-old"};
    };
    const std::string begin = "/api/auth/passkey/register/begin";
    const std::string finish = "/api/auth/passkey/register/finish";
    const std::vector<Row> rows = {
        {"a list answer without the list",
         std::tuple{"GET", "/api/account/passkeys", std::vector{TestFault::answer(200, R"({"items":[]})")}},
         [](auto& c, const auto&) { c.passkeys(); }, K::invalidResponse, 0,
         "Zorvane Share response is invalid: missing key \"passkeys\"", 1, {}},
        {"a list with one summary that does not decode",
         std::tuple{"GET", "/api/account/passkeys",
                    std::vector{TestFault::answer(200, R"({"passkeys":[{"id":"x","label":"y","transports":[]}]})")}},
         [](auto& c, const auto&) { c.passkeys(); }, K::invalidResponse, 0, "backup_eligible", 1, {}},
        {"503 on both attempts of the list",
         std::tuple{"GET", "/api/account/passkeys", std::vector{TestFault::answer(503, R"({"message":"busy"})")}},
         [](auto& c, const auto&) { c.passkeys(); }, K::badResponse, 503, "busy", 2, {750ms}},
        {"503 to a begin is repeated once",
         std::tuple{"POST", begin, std::vector{TestFault::answer(503)}},
         [](auto& c, const auto&) { c.beginPasskeyRegistration(); }, K::badResponse, 503, "", 2, {750ms}},
        {"begin options without the user",
         std::tuple{"POST", begin,
                    std::vector{TestFault::answer(
                        200, R"({"ceremony_id":"c","publicKey":{"rp":{"id":"r","name":"n"},"challenge":"AQ"}})")}},
         [](auto& c, const auto&) { c.beginPasskeyRegistration(); }, K::invalidResponse, 0, R"(missing key "user" in publicKey)", 1, {}},
        {"503 to a finish is not repeated",
         std::tuple{"POST", finish, std::vector{TestFault::answer(503, R"({"detail":{"message":"try later"}})")}},
         [this](auto& c, const Ceremony& ceremony) { c.finishPasskeyRegistration(answer(ceremony, "Laptop")); },
         K::badResponse, 503, "try later", 1, {}},
        {"a finish answer without the passkey",
         std::tuple{"POST", finish, std::vector{TestFault::answer(200, R"({"ok":true})")}},
         [this](auto& c, const Ceremony& ceremony) { c.finishPasskeyRegistration(answer(ceremony, "Laptop")); },
         K::invalidResponse, 0, "passkey", 1, {}},
        {"a credential made for another challenge", std::nullopt,
         [this](auto& c, Ceremony ceremony) {
             // The ceremony is taken by value, so this change stays in the row. The identifier
             // remains valid, and the challenge placed in the client data is the sole mismatch.
             ceremony.publicKey.challenge = base64URLEncode(std::string_view("replayed"));
             c.finishPasskeyRegistration(answer(ceremony, "Laptop"));
         },
         K::badResponse, 400, "challenge mismatch", 1, {}},
        {"a ceremony the server does not know", std::nullopt,
         [this](auto& c, Ceremony ceremony) {
             // The reverse case: the challenge is right but the identifier matches no open
             // ceremony.
             ceremony.ceremonyID = "reg-forged";
             c.finishPasskeyRegistration(answer(ceremony, "Laptop"));
         },
         K::badResponse, 400, "Passkey ceremony expired or unknown", 1, {}},
        {"a credential already registered", std::nullopt,
         [this](auto& c, const Ceremony& ceremony) {
             // Reuses the seeded passkey's identifier with an otherwise valid ceremony, so the
             // server gets as far as the duplicate check and answers 409.
             c.finishPasskeyRegistration(answer(ceremony, "Again", "pk-old"));
         },
         K::badResponse, 409, "already registered", 1, {}},
        {"revoking a passkey of another account", std::nullopt,
         [](auto& c, const auto&) { c.revokePasskey("pk-theirs"); }, K::badResponse, 404, "Passkey not found", 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Must come before the begin below, or a script left by the previous row, such as a 503 on
        // begin, would break the set-up.
        server.http().clearScripts();
        const Ceremony ceremony = client->beginPasskeyRegistration();
        // Cleared after the set-up's begin, so a begin row's count covers just the call under
        // test.
        server.http().clearLog();
        if (row.script) {
            const auto& [method, pattern, steps] = *row.script;
            // The last argument keeps the script in force: a row with a single 503 expects two
            // requests, and the repeat has to meet the same answer.
            server.http().script(method, pattern, steps, true);
        }
        // The clock collects pauses across rows, so the count is remembered and just the entries
        // added by this row are compared.
        const std::size_t sleepsBefore = clock.sleeps().size();
        try {
            runAdvancing<int>([&] {
                row.call(*client, ceremony);
                return 0;
            });
            ADD_FAILURE() << "no error";
        } catch (const ZorvaneShareError& error) {
            EXPECT_EQ(error.kind(), row.kind);
            // A 200 whose body does not decode has kind invalidResponse and status 0; server
            // refusals keep their HTTP status.
            EXPECT_EQ(error.status(), row.status);
            // A substring match, so a row with an empty text accepts any description.
            EXPECT_NE(error.errorDescription().find(row.text), std::string::npos) << error.errorDescription();
        }
        // List and begin are tried twice on a 503, with 750 ms in between, while finish is sent
        // once, since it uses up its ceremony.
        EXPECT_EQ(passkeyRequests().size(), row.requests);
        const auto sleeps = clock.sleeps();
        EXPECT_EQ(std::vector<Duration>(sleeps.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), sleeps.end()),
                  row.sleeps);
        EXPECT_EQ(keptIDs(), row.kept);
    }
    // The refused revoke left the other account's passkey in place.
    EXPECT_EQ(passkeyState.passkeys("acct-2").size(), 1u);
}

TEST_F(PasskeyEndpoints, AFinishWhoseAnswerIsLostIsNotSentAgain) {
    const Ceremony ceremony = client->beginPasskeyRegistration();
    server.http().clearLog();
    // The server handles the request fully and then drops the connection, so the client cannot
    // tell this from a request that never arrived. It must surface the transport error.
    server.http().script("POST", "/api/auth/passkey/register/finish", {TestFault::dropAfterHandling()});
    EXPECT_THROW(runAdvancing<int>([&] {
                     client->finishPasskeyRegistration(answer(ceremony, "Laptop"));
                     return 0;
                 }),
                 HttpTransportError);
    // The server registered the passkey and used the ceremony up; a repeat could only fail.
    EXPECT_EQ(passkeyRequests().size(), 1u);
    EXPECT_EQ(keptIDs(), (std::vector<std::string>{"pk-old", "bmV3LWtleQ"}));
    // No pause was recorded either, so no repeat was being prepared.
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(PasskeyEndpoints, ChangesNeedATokenAndNothingUnwritableIsSent) {
    const Ceremony ceremony = client->beginPasskeyRegistration();
    auto fresh = makeClient();  // never connected: no CSRF token
    server.http().clearLog();
    EXPECT_EQ(errorKind([&] { fresh->beginPasskeyRegistration(); }), ZorvaneShareError::Kind::csrfMissing);
    // The ceremony and answer are valid, so the missing token alone stops the call.
    EXPECT_EQ(errorKind([&] { fresh->finishPasskeyRegistration(answer(ceremony, "Laptop")); }),
              ZorvaneShareError::Kind::csrfMissing);

    // A label that is not UTF-8 cannot be written as JSON: the encoder's error, nothing sent.
    EXPECT_THROW(client->finishPasskeyRegistration(answer(ceremony, "Lap\xfftop")), nlohmann::json::type_error);
    // Looks at the complete log, not the filtered one, so for these three calls even an identity
    // look-up would fail the test.
    EXPECT_TRUE(server.http().requests().empty());
    // The ceremony from the start is still open, untouched by the refused calls.
    EXPECT_EQ(passkeyState.openCeremonies(), 1u);
}

TEST_F(PasskeyEndpoints, ASignedOutSessionEndsTheCall) {
    server.expireSession(sessionValue);
    EXPECT_EQ(errorKind([&] { client->passkeys(); }), ZorvaneShareError::Kind::notAuthenticated);
    // The sign-out notice is queued on the main executor, so it has to be drained before the
    // callback count can reach one.
    EXPECT_EQ(drainMain(), 1u);
    EXPECT_EQ(sessionInvalidatedCalls.load(), 1);
    // The kind changes because the token went with the session: this call stops in the client,
    // before the server could answer that the session is gone.
    EXPECT_EQ(errorKind([&] { client->beginPasskeyRegistration(); }), ZorvaneShareError::Kind::csrfMissing);
    EXPECT_EQ(passkeyState.openCeremonies(), 0u);
}

}  // namespace
