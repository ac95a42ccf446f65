#pragma once

#include "livephoto/PhotoLibraryAuthorization.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// What an album view says when the photo picker handed back items without a library identifier,
// which cannot be uploaded byte for byte: nothing for none; otherwise whether access is missing
// or the items must be picked again.
std::optional<std::string> photosAccessMessage(std::int64_t missingIdentifierCount,
                                               PhotoLibraryAuthorizationStatus authorization);

}  // namespace kestrune
