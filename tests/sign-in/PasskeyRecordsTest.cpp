// The passkey records as they cross the wire: strict decoding of what the server sends, the exact
// JSON of what the application sends, the base64url text form and the error texts.
#include "support/WireRecordTesting.hpp"
#include "share-wire/WireObject.hpp"
#include "sign-in/Base64URL.hpp"
#include "sign-in/ZorvanePasskeyCeremonyResponse.hpp"
#include "sign-in/ZorvanePasskeyCreationOptions.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvanePasskeyFinishRequests.hpp"
#include "sign-in/ZorvanePasskeyListResponse.hpp"
#include "sign-in/ZorvanePasskeyRegistrationFinishResponse.hpp"
#include "sign-in/ZorvanePasskeyRequestOptions.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using nlohmann::json;
using kestrune::testing::decodeWireText;
using kestrune::testing::jsonOrNull;
using kestrune::testing::expectWireDecodingFailure;

namespace {

// These tests pin down how passkey records are read from and written to JSON, the base64url text
// form and the error texts. For reading, a decoder parses a body into a record, and the describe
// helpers flatten that record into a JSON array, so a table row can state the outcome as one
// value. Rows without an expected value must fail, with an error that names the faulty key.
// Writing is checked the other way round, by comparing toJson results with complete expected
// objects.
json describe(const ZorvanePasskeySummary& s) {
    // Positions carry the meaning here: the ten values must stay in the order that the expected
    // arrays full and bare use. Absent optional fields become null, which keeps the later
    // positions in place.
    return {s.id,          s.label,      jsonOrNull(s.createdAt), jsonOrNull(s.lastUsedAt), s.transports,
            s.backupEligible, s.backupState, s.synced,        jsonOrNull(s.algorithm),  jsonOrNull(s.aaguid)};
}

json describe(const std::optional<std::vector<ZorvanePasskeyDescriptor>>& descriptors) {
    // An absent list becomes null and an empty one becomes [], so rows can tell the two apart.
    if (!descriptors) return nullptr;
    // Made an array explicitly, because a default json value is null and an empty list would then
    // look like an absent one.
    json list = json::array();
    // The three braced values are added as one nested array, for example ["only", null, null] for
    // a descriptor that has just an id.
    for (const auto& d : *descriptors) list.push_back({d.id, jsonOrNull(d.type), jsonOrNull(d.transports)});
    return list;
}

// Each decoder turns a body into JSON of what the record kept, so a row can state it.
using Decoder = std::function<json(const std::string&)>;

// Decodes the whole answer before describing any of it, so one bad entry makes the call throw and
// no shorter list comes back. The exception is left to the caller, which the failure rows rely on.
const Decoder list = [](const std::string& body) {
    json passkeys = json::array();
    for (const auto& summary : decodeWireText<ZorvanePasskeyListResponse>(body).passkeys) passkeys.push_back(describe(summary));
    return passkeys;
};
// Keeps the ok flag as it was sent. An answer with ok false still decodes, so acting on the flag
// is left to whoever uses the record.
const Decoder finished = [](const std::string& body) {
    const auto response = decodeWireText<ZorvanePasskeyRegistrationFinishResponse>(body);
    return json{response.ok, describe(response.passkey)};
};
// Shows the envelope's ceremony ID next to the options inside publicKey, so a row covers both
// levels at once.
const Decoder login = [](const std::string& body) {
    const auto envelope = decodeWireText<ZorvanePasskeyCeremonyResponse<ZorvanePasskeyRequestOptions>>(body);
    const auto& o = envelope.publicKey;
    return json{envelope.ceremonyID, o.challenge, o.rpId, jsonOrNull(o.timeout), jsonOrNull(o.userVerification),
                describe(o.allowCredentials)};
};
// The same envelope with creation options. Only the values listed here are compared:
// pubKeyCredParams appears in one body but is not part of the result, and the smallest accepted
// body leaves it out.
const Decoder registration = [](const std::string& body) {
    const auto envelope = decodeWireText<ZorvanePasskeyCeremonyResponse<ZorvanePasskeyCreationOptions>>(body);
    const auto& o = envelope.publicKey;
    // Stays null when authenticatorSelection is absent. An empty object in the body gives [null,
    // null, null] instead, so the two cases remain distinct.
    json selection = nullptr;
    if (o.authenticatorSelection) {
        const auto& a = *o.authenticatorSelection;
        selection = {jsonOrNull(a.residentKey), jsonOrNull(a.requireResidentKey), jsonOrNull(a.userVerification)};
    }
    return json{envelope.ceremonyID, o.rp.id, o.rp.name, o.user.id, o.user.name, o.user.displayName, o.challenge,
                jsonOrNull(o.timeout), describe(o.excludeCredentials), selection, jsonOrNull(o.attestation)};
};

// Has a value for every field plus an unknown key "extra", which decoding must ignore.
const std::string fullSummary =
    R"({"id":"pk1","label":"Laptop","created_at":1700000000,"last_used_at":1700000500,"transports":["internal","hybrid"],)"
    R"("backup_eligible":true,"backup_state":false,"synced":true,"algorithm":-7,"aaguid":"adce0002","extra":{"x":1}})";
// Holds only the required keys. Both times, the algorithm and the aaguid are left out and must
// come back as null.
const std::string bareSummary =
    R"({"id":"pk2","label":"Key","transports":[],"backup_eligible":false,"backup_state":false,"synced":false})";
// This and the next text are members without outer braces, to be spliced into larger bodies. A row
// that leaves one out, or writes its own, tests that part alone.
const std::string rp = R"("rp":{"id":"share.example","name":"Zorvane Share"})";
const std::string user = R"("user":{"id":"YWNjdC0x","name":"ada","displayName":"Ada"})";

// A summary with one key replaced (or removed when `value` is empty).
std::string summaryWith(const std::string& key, const std::string& value) {
    // Starts from the bare summary, so a change touches one key and the rest stays valid.
    json summary = json::parse(bareSummary);
    // The value is JSON text, so an empty C++ string can mean removal; an empty JSON string would
    // be passed with its quotes.
    if (value.empty()) {
        summary.erase(key);
    } else {
        summary[key] = json::parse(value);
    }
    // The full summary comes first and the changed one second, which is why expected error paths
    // read passkeys[1]. It also shows that a valid first entry does not save the answer.
    return R"({"passkeys":[)" + fullSummary + "," + summary.dump() + "]}";
}

// One case for any of the four decoders. The failure text is a fragment to be found in the error,
// so it may be a bare key or a longer path.
struct Row {
    const char* name;
    Decoder decoder;
    std::string body;
    // Absent: decoding must fail, and the error must name `failure`.
    std::optional<json> expected;
    const char* failure = "";
};

TEST(PasskeyRecords, DecodeStrictlyAndFailWholeAnswers) {
    // The values of fullSummary in the order describe writes them; bare does the same for
    // bareSummary.
    const json full = {"pk1", "Laptop", 1700000000, 1700000500, {"internal", "hybrid"}, true, false, true, -7, "adce0002"};
    const json bare = {"pk2", "Key", nullptr, nullptr, json::array(), false, false, false, nullptr, nullptr};
    // Null counts as absent for optional keys such as created_at, but is refused for required ones
    // such as transports. Numbers are judged by value: 1700000000.0 is whole and accepted, 1.5 is
    // not, and 18446744073709551616 is one more than an unsigned 64-bit integer can hold. Text is
    // not converted to numbers or flags, nor are numbers converted to flags. Keys must match in
    // spelling and case, so backupEligible does not stand in for backup_eligible.
    const std::vector<Row> rows = {
        // --- the account's list ---
        {"every field, unknown keys ignored", list, R"({"passkeys":[)" + fullSummary + "," + bareSummary + "]}",
         json{full, bare}},
        {"empty list", list, R"({"passkeys":[]})", json::array()},
        {"null times give no value", list, summaryWith("created_at", "null"), json{full, bare}},
        {"a whole number written with a fraction", list, summaryWith("created_at", "1700000000.0"),
         json{full, {"pk2", "Key", 1700000000, nullptr, json::array(), false, false, false, nullptr, nullptr}}},
        {"a fractional time", list, summaryWith("created_at", "1.5"), std::nullopt, "passkeys[1].created_at"},
        {"a time beyond 64 bits", list, summaryWith("last_used_at", "18446744073709551616"), std::nullopt,
         "last_used_at"},
        {"a time written as text", list, summaryWith("created_at", R"("1700000000")"), std::nullopt, "created_at"},
        {"no transports", list, summaryWith("transports", ""), std::nullopt, "transports"},
        {"null transports", list, summaryWith("transports", "null"), std::nullopt, "transports"},
        {"a transport that is no text", list, summaryWith("transports", "[1]"), std::nullopt, "transports[0]"},
        {"no backup state", list, summaryWith("backup_state", ""), std::nullopt, "backup_state"},
        {"a flag written as a number", list, summaryWith("synced", "1"), std::nullopt, "synced"},
        {"no label", list, summaryWith("label", ""), std::nullopt, "label"},
        {"an id that is a number", list, summaryWith("id", "7"), std::nullopt, "passkeys[1].id"},
        {"the algorithm as text", list, summaryWith("algorithm", R"("ES256")"), std::nullopt, "algorithm"},
        {"camel-case keys are other keys", list,
         R"({"passkeys":[{"id":"p","label":"l","transports":[],"backupEligible":true,"backup_state":true,"synced":true}]})",
         std::nullopt, "backup_eligible"},
        {"no list", list, R"({"items":[]})", std::nullopt, "passkeys"},
        {"the list itself at the top", list, "[" + bareSummary + "]", std::nullopt, "object"},
        {"not JSON", list, "<html>", std::nullopt, "not valid JSON"},

        // --- a finished registration ---
        {"finished", finished, R"({"ok":true,"passkey":)" + bareSummary + "}", json{true, bare}},
        {"refused flag kept as sent", finished, R"({"ok":false,"passkey":)" + fullSummary + "}", json{false, full}},
        {"no passkey", finished, R"({"ok":true})", std::nullopt, "passkey"},
        {"null passkey", finished, R"({"ok":true,"passkey":null})", std::nullopt, "passkey"},
        {"a passkey that does not decode", finished, R"({"ok":true,"passkey":{"id":"x"}})", std::nullopt,
         R"(missing key "label" in passkey)"},
        {"ok as text", finished, R"({"ok":"true","passkey":)" + bareSummary + "}", std::nullopt, "ok"},

        // --- sign-in options ---
        {"sign-in options in full", login,
         R"({"ceremony_id":"c1","publicKey":{"challenge":"AQID","rpId":"share.example","timeout":60000,)"
         R"("userVerification":"required","allowCredentials":[{"id":"Y3JlZA","type":"public-key","transports":["usb"]},{"id":"only"}]}})",
         json{"c1", "AQID", "share.example", 60000, "required",
              {{"Y3JlZA", "public-key", {"usb"}}, {"only", nullptr, nullptr}}}},
        {"no allowed credentials means any", login,
         R"({"ceremony_id":"c1","publicKey":{"challenge":"AQID","rpId":"r","allowCredentials":null}})",
         json{"c1", "AQID", "r", nullptr, nullptr, nullptr}},
        {"the identifier in camel case", login, R"({"ceremonyID":"c1","publicKey":{"challenge":"AQID","rpId":"r"}})",
         std::nullopt, "ceremony_id"},
        {"options without the relying party", login, R"({"ceremony_id":"c1","publicKey":{"challenge":"AQID"}})",
         std::nullopt, R"(missing key "rpId" in publicKey)"},
        {"a descriptor without id", login,
         R"({"ceremony_id":"c1","publicKey":{"challenge":"AQID","rpId":"r","allowCredentials":[{"type":"public-key"}]}})",
         std::nullopt, R"("id" in publicKey.allowCredentials[0])"},
        {"a fractional timeout", login,
         R"({"ceremony_id":"c1","publicKey":{"challenge":"AQID","rpId":"r","timeout":60000.5}})", std::nullopt,
         "timeout"},

        // --- registration options ---
        {"registration options in full", registration,
         R"({"ceremony_id":"r1","publicKey":{)" + rp + "," + user +
             R"(,"challenge":"AQID","pubKeyCredParams":[{"type":"public-key","alg":-7}],"timeout":60000,)"
             R"("excludeCredentials":[{"id":"old","type":"public-key"}],)"
             R"("authenticatorSelection":{"residentKey":"required","requireResidentKey":true,"userVerification":"required"},)"
             R"("attestation":"none"}})",
         json{"r1", "share.example", "Zorvane Share", "YWNjdC0x", "ada", "Ada", "AQID", 60000,
              {{"old", "public-key", nullptr}}, {"required", true, "required"}, "none"}},
        {"registration options at their least", registration,
         R"({"ceremony_id":"r1","publicKey":{)" + rp + "," + user + R"(,"challenge":"AQID","authenticatorSelection":{}}})",
         json{"r1", "share.example", "Zorvane Share", "YWNjdC0x", "ada", "Ada", "AQID", nullptr, nullptr,
              {nullptr, nullptr, nullptr}, nullptr}},
        {"options without the user", registration,
         R"({"ceremony_id":"r1","publicKey":{)" + rp + R"(,"challenge":"AQID"}})", std::nullopt, R"(missing key "user" in publicKey)"},
        {"a user without display name", registration,
         R"({"ceremony_id":"r1","publicKey":{)" + rp + R"(,"user":{"id":"u","name":"n"},"challenge":"AQID"}})",
         std::nullopt, R"("displayName" in publicKey.user)"},
        {"a relying party without name", registration,
         R"({"ceremony_id":"r1","publicKey":{"rp":{"id":"r"},)" + user + R"(,"challenge":"AQID"}})", std::nullopt,
         R"("name" in publicKey.rp)"},
        {"a resident-key wish as text", registration,
         R"({"ceremony_id":"r1","publicKey":{)" + rp + "," + user +
             R"(,"challenge":"AQID","authenticatorSelection":{"requireResidentKey":"yes"}}})",
         std::nullopt, "requireResidentKey"},
        {"options that are a list", registration, R"({"ceremony_id":"r1","publicKey":[]})", std::nullopt, "publicKey"},
        {"no options", registration, R"({"ceremony_id":"r1"})", std::nullopt, "publicKey"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.expected) {
            json decoded;
            // The assertion wraps the decoding alone, so an unexpected throw is reported under the
            // row's name. It also ends the test, and later rows do not run.
            ASSERT_NO_THROW(decoded = row.decoder(row.body));
            EXPECT_EQ(decoded, *row.expected);
        } else {
            // The decoder's result is dropped, since only the error matters: it must be a wire
            // decoding failure that mentions the row's text.
            expectWireDecodingFailure([&] { row.decoder(row.body); }, row.failure);
        }
    }
}

TEST(PasskeyRecords, SummariesAreEqualOnlyWhenEveryFieldIs) {
    // The full summary is used because its optional fields are all set, so resetting one of them
    // is a real change.
    const auto base = decodeWireText<ZorvanePasskeyListResponse>(R"({"passkeys":[)" + fullSummary + "]}").passkeys.at(0);
    EXPECT_EQ(base, base);
    // Each function alters a single field to a value the base does not have, for example the
    // algorithm from -7 to -257, or the transports from two entries to one.
    const std::vector<std::function<void(ZorvanePasskeySummary&)>> changes = {
        [](auto& s) { s.label = "Other"; },         [](auto& s) { s.createdAt.reset(); },
        [](auto& s) { s.lastUsedAt = 1; },          [](auto& s) { s.transports.pop_back(); },
        [](auto& s) { s.backupEligible = false; },  [](auto& s) { s.backupState = true; },
        [](auto& s) { s.synced = false; },          [](auto& s) { s.algorithm = -257; },
        [](auto& s) { s.aaguid.reset(); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh copy for each change, so differences do not add up and hide a field that the
        // comparison ignores.
        auto changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base);
    }
}

TEST(PasskeyRecords, ApplicationRecordsWriteExactlyTheirKeys) {
    // The type is not set here, yet the expected objects contain "public-key", so the record must
    // supply it by itself.
    ZorvanePasskeyRegistrationCredential registration;
    registration.id = "Y3JlZA";
    registration.rawId = "Y3JlZA";
    // Client data, attestation object, transports. The text "e30" is base64url for "{}", and the
    // last value is absent at first so that the copies below can vary it.
    registration.response = {"e30", "o2Nm", std::nullopt};
    ZorvanePasskeyAssertionCredential assertion;
    assertion.id = "Y3JlZA";
    assertion.rawId = "Y3JlZA";
    // Client data, authenticator data, signature, user handle. The second is left empty on
    // purpose, to show that an empty value is written and not dropped.
    assertion.response = {"e30", "", "MEUC", "dXNlcg"};

    struct Row {
        const char* name;
        json written;
        json expected;
    };
    // Three states of one optional list are compared: absent leaves the key out, two entries are
    // written in order, and an empty list is written as [].
    auto withTransports = registration;
    withTransports.response.transports = std::vector<std::string>{"internal", "hybrid"};
    auto emptyTransports = registration;
    emptyTransports.response.transports = std::vector<std::string>{};
    const std::vector<Row> rows = {
        {"registration without transports leaves the key out",
         ZorvanePasskeyRegistrationFinishRequest{"r1", "Laptop", registration}.toJson(),
         {{"ceremony_id", "r1"},
          {"label", "Laptop"},
          {"credential",
           {{"id", "Y3JlZA"},
            {"rawId", "Y3JlZA"},
            {"type", "public-key"},
            {"response", {{"clientDataJSON", "e30"}, {"attestationObject", "o2Nm"}}}}}}},
        {"registration with transports", withTransports.toJson(),
         {{"id", "Y3JlZA"},
          {"rawId", "Y3JlZA"},
          {"type", "public-key"},
          {"response", {{"clientDataJSON", "e30"}, {"attestationObject", "o2Nm"}, {"transports", {"internal", "hybrid"}}}}}},
        {"an empty transport list is still written", emptyTransports.toJson()["response"],
         {{"clientDataJSON", "e30"}, {"attestationObject", "o2Nm"}, {"transports", json::array()}}},
        {"an assertion always carries all four values, empty ones too",
         ZorvanePasskeyLoginFinishRequest{"c1", assertion}.toJson(),
         {{"ceremony_id", "c1"},
          {"credential",
           {{"id", "Y3JlZA"},
            {"rawId", "Y3JlZA"},
            {"type", "public-key"},
            {"response",
             {{"clientDataJSON", "e30"}, {"authenticatorData", ""}, {"signature", "MEUC"}, {"userHandle", "dXNlcg"}}}}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Object comparison ignores key order but not extra or missing keys, so equality means
        // exactly these keys. The dump shows the written JSON when a row fails.
        EXPECT_EQ(row.written, row.expected) << row.written.dump();
    }
}

// Lets the tables spell bytes as plain integers. Each is cast to 8 bits, so values should stay
// within 0 to 255.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> result;
    for (int value : values) result.push_back(static_cast<std::uint8_t>(value));
    return result;
}

TEST(PasskeyBase64URL, DecodesUrlSafeTextWithOrWithoutPadding) {
    struct Row {
        std::string text;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    // Both alphabets are read: "-_8" and "+/8=" give the same two bytes, as the characters stand
    // for 62, 63 and 60, whose 18 bits start with 0xFB 0xFF. Padding may be full, short or
    // missing, but nothing may follow it. A single leftover character holds 6 bits and cannot make
    // a byte, so "A", "A===" and "AQIDB" are refused. Whitespace and other characters are refused,
    // not skipped.
    const std::vector<Row> rows = {
        {"", bytes({})},
        {"AQ", bytes({0x01})},
        {"AQ==", bytes({0x01})},
        {"AQ=", bytes({0x01})},
        {"-_8", bytes({0xFB, 0xFF})},
        {"+/8=", bytes({0xFB, 0xFF})},
        {"AQID", bytes({0x01, 0x02, 0x03})},
        {"AQIDBA", bytes({0x01, 0x02, 0x03, 0x04})},
        {"A", std::nullopt},
        {"AQIDB", std::nullopt},
        {"A===", std::nullopt},
        {"AQ=A", std::nullopt},
        {"AQ==AQ==", std::nullopt},
        {"AQ\n", std::nullopt},
        {"AQ.D", std::nullopt},
        {"AQ ID", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Comparing optionals keeps a refusal apart from the empty byte list, which is the valid
        // result for empty text.
        EXPECT_EQ(base64URLDecode(row.text), row.bytes);
    }
}

TEST(PasskeyBase64URL, EncodesWithoutPaddingAndReadsItsOwnTextBack) {
    EXPECT_EQ(base64URLEncode(bytes({})), "");
    EXPECT_EQ(base64URLEncode(bytes({0xFB, 0xFF})), "-_8");
    EXPECT_EQ(base64URLEncode(bytes({0x01})), "AQ");
    EXPECT_EQ(base64URLEncode(std::string_view("{}")), "e30");
    // Every length modulo 3 and every byte value, through the text form and back.
    for (std::size_t length = 0; length < 260; ++length) {
        std::vector<std::uint8_t> data(length);
        // Steps of 7 visit all 256 values before repeating, since 7 and 256 share no factor. From
        // i = 37 the subtraction wraps below zero, which is well defined for unsigned numbers, and
        // the cast keeps the low byte: 255 - 259 gives 252.
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(255 - i * 7);
        const std::string text = base64URLEncode(data);
        // Rules out the standard alphabet's two special characters and any padding, so the text
        // can go into a URL as it is.
        ASSERT_EQ(text.find_first_of("+/="), std::string::npos) << text;
        ASSERT_EQ(base64URLDecode(text), data) << length;
    }
}

TEST(PasskeyError, EveryCaseReadsAsTheUserIsToldIt) {
    using K = ZorvanePasskeyError::Kind;
    struct Row {
        ZorvanePasskeyError error;
        K kind;
        std::string text;
    };
    // The invalidResponse and server cases put a fixed prefix before the detail they are given;
    // the other cases have one fixed sentence and take no detail.
    const std::vector<Row> rows = {
        {ZorvanePasskeyError::invalidResponse("missing ceremony cookie"), K::invalidResponse,
         "The passkey response was invalid: missing ceremony cookie"},
        {ZorvanePasskeyError::server("HTTP 500"), K::server, "Passkey request failed: HTTP 500"},
        {ZorvanePasskeyError::unsupported(), K::unsupported, "This system or browser does not support passkeys."},
        {ZorvanePasskeyError::cancelled(), K::cancelled, "Passkey sign-in was cancelled."},
        {ZorvanePasskeyError::notHandled(), K::notHandled, "The passkey request was not handled. Try again."},
        {ZorvanePasskeyError::notPasskey(), K::notPasskey,
         "The selected credential was not a passkey. A fingerprint or password that unlocks the system is not a passkey."},
        {ZorvanePasskeyError::noSessionCookie(), K::noSessionCookie,
         "The server verified the passkey but did not issue a session."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.error.kind(), row.kind);
        EXPECT_EQ(row.error.errorDescription(), row.text);
        // what() must carry the same text as errorDescription(), so a handler that knows only
        // std::exception reports the same words.
        EXPECT_STREQ(row.error.what(), row.text.c_str());
    }
    // An empty detail is not replaced by other words: the prefix stays, with its trailing space.
    EXPECT_EQ(ZorvanePasskeyError::server("").errorDescription(), "Passkey request failed: ");
}

}  // namespace
