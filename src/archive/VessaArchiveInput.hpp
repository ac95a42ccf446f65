#pragma once

#include "archive/VessaManifest.hpp"
#include "archive/VessaResourceRole.hpp"

#include <filesystem>
#include <string>

namespace kestrune {

// One resource to archive: a local regular file holding exactly its bytes, and what the manifest
// says about it.
struct VessaResourceSource {
    VessaResourceRole role = VessaResourceRole::photo;
    // "photo" or "pairedVideo", copied into the manifest unchanged.
    std::string phAssetResourceType;
    std::string originalFilename;
    std::string uniformTypeIdentifier;
    std::filesystem::path fileURL;
};

// What the archive writer packs.
struct VessaArchiveInput {
    VessaAssetMetadata asset;
    VessaResourceSource photo;
    VessaResourceSource pairedVideo;
};

}  // namespace kestrune
