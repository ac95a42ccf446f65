/*
 * Decodes the account's passkey list by handing the elements of the required "passkeys" array to
 * the summary's decoder.
 */
#include "sign-in/ZorvanePasskeyListResponse.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvanePasskeyListResponse ZorvanePasskeyListResponse::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    return {object.requiredArray<ZorvanePasskeySummary>("passkeys", &ZorvanePasskeySummary::fromJson)};
}

}  // namespace kestrune
