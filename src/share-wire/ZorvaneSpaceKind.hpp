#pragma once

#include <string_view>

namespace kestrune {

// Whether a space of this kind holds photos as a shared album: "gallery", "album" or "photos" in
// any letter case, nothing around it. The one place that reads the server's space kinds.
bool isSharedAlbumKind(std::string_view kind);

}  // namespace kestrune
