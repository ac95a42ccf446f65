/*
 * Plays the server side of two passkey sign-ins. In the app flow, page() redirects with a one-time
 * code bound to the client's challenge, and exchange() trades that code and its verifier for a
 * session cookie. In the page flow, begin() opens a ceremony with a challenge and a cookie, and
 * finish() checks the returned assertion against both before it signs the credential's account in.
 * Codes and ceremonies are removed at the first attempt to use them, while separate records stay
 * behind for tests to read. mutex_ guards the state that the handlers and the test share.
 */
#include "support/ZorvanePasskeyLoginRoutes.hpp"

#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/net/Url.hpp"
#include "sign-in/Base64URL.hpp"

namespace kestrune::testing {

namespace {

using nlohmann::json;

void refuse(TestResponse& response, const std::string& code, int status = 400) {
    response.setJson({{"detail", {{"code", code}}}}, status);
}

// 32 bytes make 43 base64url characters without padding, which need no escaping in a cookie or a
// query.
std::string randomToken() {
    return base64URLEncode(secureRandomBytes(32));
}

// Safe to call with whatever json::parse returned: a discarded value is not an object, so
// malformed input reads as a missing member.
std::optional<std::string> stringMember(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool isBase64URLText(const std::optional<std::string>& text) {
    return text && !text->empty() && base64URLDecode(*text).has_value();
}

// The S256 transform of PKCE: the base64url text of the SHA-256 of the verifier's characters, to
// be compared with the code_challenge.
std::string s256(const std::string& verifier) {
    return base64URLEncode(Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size())));
}

// The reason an assertion is unusable for `challenge`, or nullopt when it holds together.
std::optional<std::string> assertionFault(const json& credential, const std::string& challenge, const std::string& origin) {
    const auto id = stringMember(credential, "id");
    if (!isBase64URLText(id)) return "credential id is not base64url";
    // Compares two optionals; id is known to hold a value here, so a missing rawId counts as
    // different. The comparisons with plain strings below treat a missing member the same way.
    if (stringMember(credential, "rawId") != id) return "rawId differs from id";
    if (stringMember(credential, "type") != "public-key") return "credential type is not public-key";
    // find() is fine here because the id check above passes only for an object.
    const auto response = credential.find("response");
    if (response == credential.end() || !response->is_object()) return "credential response is missing";
    if (!isBase64URLText(stringMember(*response, "authenticatorData"))) return "authenticatorData is not base64url";
    if (!isBase64URLText(stringMember(*response, "signature"))) return "signature is not base64url";
    const auto clientDataText = stringMember(*response, "clientDataJSON");
    const auto clientDataBytes = clientDataText ? base64URLDecode(*clientDataText) : std::nullopt;
    if (!clientDataBytes) return "clientDataJSON is not base64url";
    // With exceptions off, bad JSON gives a discarded value, which the type check on the next line
    // reports.
    const json clientData = json::parse(clientDataBytes->begin(), clientDataBytes->end(), nullptr, false);
    if (stringMember(clientData, "type") != "webauthn.get") return "client data is not an assertion";
    if (stringMember(clientData, "challenge") != challenge) return "challenge mismatch";
    // The origin must match exactly, as text, the one taken from the test server in the
    // constructor.
    if (stringMember(clientData, "origin") != origin) return "origin mismatch";
    return std::nullopt;
}

}  // namespace

ZorvanePasskeyLoginRoutes::ZorvanePasskeyLoginRoutes(ZorvaneTestServer& server)
    : server_(server), origin_(server.origin().origin()), rpID_(server.origin().host()), mount_(server.http()) {
    // Kept in scope for the rest of the constructor, so it spans all four route calls.
    const auto registering = mount_.registering();
    server.http().route("GET", "/auth/passkey",
                        [this](const TestRequest& request, TestResponse& response) { page(request, response); });
    server.http().route("POST", "/api/auth/app/passkey/exchange",
                        [this](const TestRequest& request, TestResponse& response) { exchange(request, response); });
    server.http().route("POST", "/api/auth/passkey/login/begin",
                        [this](const TestRequest& request, TestResponse& response) { begin(request, response); });
    server.http().route("POST", "/api/auth/passkey/login/finish",
                        [this](const TestRequest& request, TestResponse& response) { finish(request, response); });
}

void ZorvanePasskeyLoginRoutes::approve(const std::string& accountID) {
    std::lock_guard lock(mutex_);
    // Stays in force after a code is issued: each later well-formed page request gets a new code
    // for this account. An empty ID brings the waiting page back.
    approved_ = accountID;
}

void ZorvanePasskeyLoginRoutes::addCredential(const std::string& credentialID, const std::string& accountID) {
    std::lock_guard lock(mutex_);
    credentials_[credentialID] = accountID;
}

void ZorvanePasskeyLoginRoutes::setSessionCookieLine(std::function<std::string(const std::string&)> line) {
    // The function runs later with mutex_ held, so it must not call a method of this object that
    // locks it again; std::mutex is not recursive.
    std::lock_guard lock(mutex_);
    sessionCookieLine_ = std::move(line);
}

std::string ZorvanePasskeyLoginRoutes::sessionCookieLineLocked(const std::string& value) const {
    if (sessionCookieLine_) return sessionCookieLine_(value);
    return std::string(ZorvaneTestServer::sessionCookieName) + "=" + value + "; Path=/; Secure; HttpOnly; SameSite=Lax";
}

void ZorvanePasskeyLoginRoutes::setCodeLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    // Affects codes issued from now on; those already issued keep their expiry. With a lifetime of
    // zero a code has expired by the time it is exchanged.
    codeLifetime_ = lifetime;
}

std::map<std::string, std::string> ZorvanePasskeyLoginRoutes::issuedChallenges() const {
    std::lock_guard lock(mutex_);
    // Maps each code to its challenge and keeps entries after the code has been exchanged.
    return issued_;
}

std::vector<ZorvanePasskeyLoginRoutes::Exchange> ZorvanePasskeyLoginRoutes::exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

std::string ZorvanePasskeyLoginRoutes::loginChallenge(const std::string& ceremonyID) const {
    std::lock_guard lock(mutex_);
    const auto found = ceremonies_.find(ceremonyID);
    // Gives an empty string for an unknown ceremony and also for one that finish() has already
    // taken.
    return found == ceremonies_.end() ? std::string() : found->second.challenge;
}

std::string ZorvanePasskeyLoginRoutes::ceremonyCookieValue(const std::string& ceremonyID) const {
    std::lock_guard lock(mutex_);
    const auto found = ceremonyCookies_.find(ceremonyID);
    // Reads a separate map that finish() leaves alone, so the value can still be looked up after
    // the ceremony is gone.
    return found == ceremonyCookies_.end() ? std::string() : found->second;
}

std::size_t ZorvanePasskeyLoginRoutes::openLoginCeremonies() const {
    std::lock_guard lock(mutex_);
    return ceremonies_.size();
}

std::vector<std::string> ZorvanePasskeyLoginRoutes::loginSessions() const {
    std::lock_guard lock(mutex_);
    return loginSessions_;
}

void ZorvanePasskeyLoginRoutes::page(const TestRequest& request, TestResponse& response) {
    const auto state = request.param("state");
    const auto challenge = request.param("code_challenge");
    // A SHA-256 challenge is 32 bytes, hence exactly 43 characters without padding. Parameters
    // that are absent compare unequal, so they fail here too.
    const bool wellFormed = state && !state->empty() && challenge && challenge->size() == 43 &&
                            base64URLDecode(*challenge) && request.param("code_challenge_method") == "S256" &&
                            request.param("redirect_uri") == redirectURI;
    if (!wellFormed) {
        response.setText("bad passkey request", "text/plain", 400);
        return;
    }
    std::lock_guard lock(mutex_);
    if (approved_.empty()) {
        response.setText("<html><body><p>Use your passkey to continue.</p></body></html>", "text/html");
        return;
    }
    const std::string code = randomToken();
    // The code is tied to the challenge, redirect address, account and expiry of this moment; a
    // later approve() does not change it.
    codes_[code] = Code{*challenge, std::string(redirectURI), approved_,
                        std::chrono::steady_clock::now() + codeLifetime_};
    issued_[code] = *challenge;
    // state comes from the client and may hold any characters, so it is percent-encoded; the code
    // is base64url text and needs no encoding.
    response.redirect(std::string(redirectURI) + "?code=" + code + "&state=" + percentEncode(*state), 302);
}

void ZorvanePasskeyLoginRoutes::exchange(const TestRequest& request, TestResponse& response) {
    const json body = json::parse(request.body, nullptr, false);
    const auto code = stringMember(body, "code");
    const auto verifier = stringMember(body, "code_verifier");
    const auto redirect = stringMember(body, "redirect_uri");
    std::lock_guard lock(mutex_);
    // Logged before any check, so refused attempts show up in exchanges() too, with an empty
    // session value.
    exchanges_.push_back(Exchange{code.value_or(""), verifier.value_or(""), request.headers.contains("Cookie"), ""});
    if (!code || !verifier || !redirect) {
        refuse(response, "invalid_request");
        return;
    }
    const auto found = codes_.find(*code);
    if (found == codes_.end()) {
        refuse(response, "invalid_grant");
        return;
    }
    // Copied because erase() invalidates found. Erasing before the checks means a wrong verifier
    // also uses the code up, and a retry gets invalid_grant.
    const Code issued = found->second;
    codes_.erase(found);
    // PKCE allows verifiers of 43 to 128 characters. The expiry uses steady_clock, so changes to
    // the system time do not matter.
    const bool valid = verifier->size() >= 43 && verifier->size() <= 128 && s256(*verifier) == issued.challenge &&
                       *redirect == issued.redirectURI && std::chrono::steady_clock::now() < issued.expiry;
    if (!valid) {
        refuse(response, "invalid_grant");
        return;
    }
    const std::string value = server_.signIn(issued.accountID);
    // back() is still the entry pushed above, because the lock has been held since then.
    exchanges_.back().sessionValue = value;
    response.setJson({{"ok", true}});
    response.setCookie(sessionCookieLineLocked(value));
}

void ZorvanePasskeyLoginRoutes::begin(const TestRequest&, TestResponse& response) {
    const std::string ceremonyID = randomToken();
    const std::string challenge = randomToken();
    const std::string cookieValue = randomToken();
    {
        // The ceremony is stored before the response is filled in, so a client that has the ID can
        // finish at once.
        std::lock_guard lock(mutex_);
        ceremonies_[ceremonyID] = Ceremony{challenge, cookieValue};
        ceremonyCookies_[ceremonyID] = cookieValue;
    }
    response.setJson({{"ceremony_id", ceremonyID},
                      {"publicKey",
                       {{"challenge", challenge}, {"rpId", rpID_}, {"timeout", 60000}, {"userVerification", "preferred"}}}});
    response.setCookie(std::string(ceremonyCookieName) + "=" + cookieValue + "; Path=/; Secure; HttpOnly; SameSite=Strict");
}

void ZorvanePasskeyLoginRoutes::finish(const TestRequest& request, TestResponse& response) {
    const json body = json::parse(request.body, nullptr, false);
    const auto ceremonyID = stringMember(body, "ceremony_id");
    std::lock_guard lock(mutex_);
    // A missing ceremony_id is turned into end() so that it is refused just like an unknown one.
    const auto found = ceremonyID ? ceremonies_.find(*ceremonyID) : ceremonies_.end();
    if (found == ceremonies_.end()) {
        refuse(response, "unknown_ceremony");
        return;
    }
    // As with codes, the entry is copied and then erased before the checks: any failure below
    // means starting again at begin().
    const Ceremony ceremony = found->second;
    ceremonies_.erase(found);
    // Exactly one Cookie header field is accepted, even if one of several carries the right value.
    if (request.headers.values("Cookie").size() != 1 || request.cookie(ceremonyCookieName) != ceremony.cookieValue) {
        refuse(response, "ceremony_cookie_mismatch");
        return;
    }
    const auto credential = body.find("credential");
    // The order matters: assertionFault calls find() on the credential, so it must be known to be
    // an object first.
    if (credential == body.end() || !credential->is_object() || assertionFault(*credential, ceremony.challenge, origin_)) {
        refuse(response, "invalid_credential");
        return;
    }
    // at() and get() cannot throw here, since assertionFault has confirmed that id is a string.
    const auto account = credentials_.find(credential->at("id").get<std::string>());
    if (account == credentials_.end()) {
        refuse(response, "unknown_credential");
        return;
    }
    const std::string value = server_.signIn(account->second);
    loginSessions_.push_back(value);
    response.setJson({{"ok", true}});
    response.setCookie(sessionCookieLineLocked(value));
}

}  // namespace kestrune::testing
