#pragma once

#include "archive/FinderLivePhotoPair.hpp"

#include <optional>
#include <string>

namespace kestrune {

// The texts of the archive tab's home view that depend on the view model's state.
struct VessaHomeText {
    // Under the pack cards: "Output: <folder>", or the promise to ask at the start.
    static std::string outputLine(const std::optional<std::string>& outputFolderName);
    // Under the pairing-mode choice: what the chosen mode matches by.
    static std::string pairingCaption(FinderPairingMode mode);
    // The restore card's footer while Photos access is not allowed; nothing once it is.
    static std::optional<std::string> photosAccessFooter(bool photosAccessAllowed);
};

}  // namespace kestrune
