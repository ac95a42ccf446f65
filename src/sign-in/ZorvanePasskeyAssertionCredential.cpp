/*
 * Writes the credential as nested JSON for the server.
 */
#include "sign-in/ZorvanePasskeyAssertionCredential.hpp"

#include <nlohmann/json.hpp>

namespace kestrune {

nlohmann::json ZorvanePasskeyAssertionCredential::toJson() const {
    // nlohmann::json makes an object from such a list only while every element is a pair starting
    // with a string.
    return {{"id", id},
            {"rawId", rawId},
            {"type", type},
            {"response",
             {{"clientDataJSON", response.clientDataJSON},
              {"authenticatorData", response.authenticatorData},
              {"signature", response.signature},
              {"userHandle", response.userHandle}}}};
}

}  // namespace kestrune
