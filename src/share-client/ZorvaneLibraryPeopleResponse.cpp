/*
 * Decodes the people answer, leaving each entry to ZorvaneLibraryPerson. The people key is
 * required whatever enabled says; only mode is read as optional.
 */
#include "share-client/ZorvaneLibraryPeopleResponse.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvaneLibraryPeopleResponse ZorvaneLibraryPeopleResponse::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneLibraryPeopleResponse response;
    response.enabled = object.requiredBool("enabled");
    response.mode = object.optionalString("mode");
    response.people = object.requiredArray<ZorvaneLibraryPerson>("people", &ZorvaneLibraryPerson::fromJson);
    return response;
}

}  // namespace kestrune
