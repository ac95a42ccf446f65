/*
 * Translates the order and filter between raw texts and enum values, falling back to defaults for
 * a snapshot but refusing unreadable server preferences.
 */
#include "photos/PhotosSettings.hpp"

namespace kestrune {

// Each text falls back separately, so an unknown sort does not discard a valid filter.
PhotosSettings PhotosSettings::fromSnapshot(const SceneSnapshot& snapshot) {
    return {zorvaneLibrarySortFromString(snapshot.photoSort).value_or(ZorvaneLibrarySort::capture),
            zorvaneLibraryMediaFilterFromString(snapshot.photoFilter).value_or(ZorvaneLibraryMediaFilter::all)};
}

std::optional<PhotosSettings> PhotosSettings::serverPreferencesToApply(const ZorvaneLibraryPreferences& preferences,
                                                                             bool settingsRestoredEarlier,
                                                                             bool restoredFromDisk) {
    if (settingsRestoredEarlier || restoredFromDisk) return std::nullopt;
    const auto sort = zorvaneLibrarySortFromString(preferences.photosSort);
    const auto filter = zorvaneLibraryMediaFilterFromString(preferences.photosFilter);
    // One unreadable text rejects both, so the server's pair is never half applied over the
    // window's settings.
    if (!sort || !filter) return std::nullopt;
    return PhotosSettings{*sort, *filter};
}

void PhotosSettings::writeTo(SceneSnapshot& snapshot) const {
    snapshot.photoSort = std::string(toString(sort));
    snapshot.photoFilter = std::string(toString(filter));
}

}  // namespace kestrune
