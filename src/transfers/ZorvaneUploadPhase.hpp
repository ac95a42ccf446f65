#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrune {

// Where a persisted upload stands. The raw values are what the state file holds.
enum class ZorvaneUploadPhase {
    creating,    // the record exists; the server upload may not exist yet
    uploading,   // the server upload exists; chunks are being sent
    finalizing,  // every byte is sent; the finalize answer is outstanding
    committed,   // the server confirmed the item
};

inline constexpr std::array<ZorvaneUploadPhase, 4> allZorvaneUploadPhases{
    ZorvaneUploadPhase::creating, ZorvaneUploadPhase::uploading, ZorvaneUploadPhase::finalizing,
    ZorvaneUploadPhase::committed};

std::string_view toString(ZorvaneUploadPhase phase);
// Only an exact, case-sensitive raw value converts.
std::optional<ZorvaneUploadPhase> zorvaneUploadPhaseFromString(std::string_view text);

}  // namespace kestrune
