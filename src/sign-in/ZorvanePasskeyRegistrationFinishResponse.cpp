/*
 * Decodes the answer to a finished registration. Both fields are required, so an answer whose "ok"
 * is false must still carry a passkey; the flag is passed on for the caller to judge.
 */
#include "sign-in/ZorvanePasskeyRegistrationFinishResponse.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvanePasskeyRegistrationFinishResponse ZorvanePasskeyRegistrationFinishResponse::fromJson(const nlohmann::json& value,
                                                                                          const std::string& path) {
    const WireObject object(value, path);
    ZorvanePasskeyRegistrationFinishResponse response;
    response.ok = object.requiredBool("ok");
    response.passkey = object.requiredRecord<ZorvanePasskeySummary>("passkey", &ZorvanePasskeySummary::fromJson);
    return response;
}

}  // namespace kestrune
