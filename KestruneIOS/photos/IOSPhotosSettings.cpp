/*
 * Converts the sort and media filter between enum values and the strings kept in a scene snapshot
 * or the server's preferences.
 */
#include "photos/IOSPhotosSettings.hpp"

namespace kestrune {

IOSPhotosSettings IOSPhotosSettings::fromSnapshot(const IOSSceneSnapshot& snapshot) {
    // Each string falls back on its own: an unknown sort becomes capture while a readable filter
    // beside it is kept.
    return {zorvaneLibrarySortFromString(snapshot.photoSort).value_or(ZorvaneLibrarySort::capture),
            zorvaneLibraryMediaFilterFromString(snapshot.photoFilter).value_or(ZorvaneLibraryMediaFilter::all)};
}

std::optional<IOSPhotosSettings> IOSPhotosSettings::serverPreferencesToApply(const ZorvaneLibraryPreferences& preferences,
                                                                             bool settingsRestoredEarlier,
                                                                             bool restoredFromDisk) {
    // Settings restored by either route win over the server's. Below, both strings must be
    // readable: a known sort with an unknown filter applies neither.
    if (settingsRestoredEarlier || restoredFromDisk) return std::nullopt;
    const auto sort = zorvaneLibrarySortFromString(preferences.photosSort);
    const auto filter = zorvaneLibraryMediaFilterFromString(preferences.photosFilter);
    if (!sort || !filter) return std::nullopt;
    return IOSPhotosSettings{*sort, *filter};
}

void IOSPhotosSettings::writeTo(IOSSceneSnapshot& snapshot) const {
    snapshot.photoSort = std::string(toString(sort));
    snapshot.photoFilter = std::string(toString(filter));
}

}  // namespace kestrune
