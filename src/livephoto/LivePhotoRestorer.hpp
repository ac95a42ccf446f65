#pragma once

#include "archive/VessaManifest.hpp"
#include "archive/VessaResourceRole.hpp"
#include "platform/photos/PhotoLibrary.hpp"

#include <filesystem>
#include <map>
#include <string>

namespace kestrune {

// Re-creates a Live Photo in the photo library from an archive's extracted photo and paired
// video and its manifest, then reads the new asset back to make sure the library took it as a
// Live Photo. The files are copied, never moved; a created asset is never deleted again.
struct LivePhotoRestorer {
    // Returns the new asset's local identifier. Throws KestruneError (see the workflow's table).
    static std::string restore(PhotoLibrary& library, const VessaManifest& manifest,
                               const std::map<VessaResourceRole, std::filesystem::path>& resourceFiles);
};

}  // namespace kestrune
