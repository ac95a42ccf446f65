#pragma once

#include <optional>
#include <string>

namespace kestrune {

// The result of one upload: the server's item and the SHA-256 of the bytes it stored.
struct ZorvaneUploadFinalizeOutcome {
    std::optional<std::string> itemId;
    // Lower-case hex.
    std::string sha256;

    bool operator==(const ZorvaneUploadFinalizeOutcome&) const = default;
};

}  // namespace kestrune
