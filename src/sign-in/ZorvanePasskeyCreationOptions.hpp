#pragma once

#include "sign-in/ZorvanePasskeyDescriptor.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The relying party a passkey is made for.
struct ZorvanePasskeyRP {
    std::string id;
    std::string name;

    static ZorvanePasskeyRP fromJson(const nlohmann::json& value, const std::string& path);
    bool operator==(const ZorvanePasskeyRP&) const = default;
};

// The account a passkey is made for.
struct ZorvanePasskeyUser {
    // The user handle, base64url.
    std::string id;
    std::string name;
    std::string displayName;

    static ZorvanePasskeyUser fromJson(const nlohmann::json& value, const std::string& path);
    bool operator==(const ZorvanePasskeyUser&) const = default;
};

// The server's wishes for the authenticator; read and kept, not acted on.
struct ZorvanePasskeyAuthenticatorSelection {
    std::optional<std::string> residentKey;
    std::optional<bool> requireResidentKey;
    std::optional<std::string> userVerification;

    static ZorvanePasskeyAuthenticatorSelection fromJson(const nlohmann::json& value, const std::string& path);
    bool operator==(const ZorvanePasskeyAuthenticatorSelection&) const = default;
};

// The server's options for registering a new passkey; the client hands them on as they came.
struct ZorvanePasskeyCreationOptions {
    ZorvanePasskeyRP rp;
    ZorvanePasskeyUser user;
    // base64url
    std::string challenge;
    std::optional<std::int64_t> timeout;
    // Credentials the account already has; absent means none.
    std::optional<std::vector<ZorvanePasskeyDescriptor>> excludeCredentials;
    std::optional<ZorvanePasskeyAuthenticatorSelection> authenticatorSelection;
    std::optional<std::string> attestation;

    // Throws WireDecodingError.
    static ZorvanePasskeyCreationOptions fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvanePasskeyCreationOptions&) const = default;
};

}  // namespace kestrune
