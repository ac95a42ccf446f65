/*
 * Decodes the display preferences, of which only people_mode is optional. An unknown sort or
 * filter text passes here and shows only when it is converted.
 */
#include "share-client/ZorvaneLibraryPreferences.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvaneLibraryPreferences ZorvaneLibraryPreferences::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneLibraryPreferences preferences;
    preferences.photosSort = object.requiredString("photos_sort");
    preferences.photosFilter = object.requiredString("photos_filter");
    preferences.peopleEnabled = object.requiredBool("people_enabled");
    preferences.peopleMode = object.optionalString("people_mode");
    return preferences;
}

}  // namespace kestrune
