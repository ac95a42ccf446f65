#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrune {

// How the source of a persisted upload is found again. The raw values are what the state file holds.
enum class ZorvaneUploadSourceKind {
    photoAsset,      // an item of the photo library, by its local identifier
    securityScoped,  // a file the user picked outside the application's own folders
    fileURL,         // a plain file path
};

inline constexpr std::array<ZorvaneUploadSourceKind, 3> allZorvaneUploadSourceKinds{
    ZorvaneUploadSourceKind::photoAsset, ZorvaneUploadSourceKind::securityScoped, ZorvaneUploadSourceKind::fileURL};

std::string_view toString(ZorvaneUploadSourceKind kind);
// Only an exact, case-sensitive raw value converts.
std::optional<ZorvaneUploadSourceKind> zorvaneUploadSourceKindFromString(std::string_view text);

}  // namespace kestrune
