/*
 * Picks fixed sentences by the state passed in and keeps none of it, so equal arguments give equal
 * text.
 */
#include "vessa/VessaHomeText.hpp"

namespace kestrune {

std::string VessaHomeText::outputLine(const std::optional<std::string>& outputFolderName) {
    // Only an absent name gives this promise; an empty one would still yield "Output: ".
    if (!outputFolderName) return "You'll choose an output folder when you start.";
    return "Output: " + *outputFolderName;
}

std::string VessaHomeText::pairingCaption(FinderPairingMode mode) {
    switch (mode) {
        case FinderPairingMode::filename: return "Ignore embedded pairing metadata and require identical base filenames.";
        // Leaves the switch for the return below, which also gives any other value a caption.
        case FinderPairingMode::metadata: break;
    }
    return "Match the Live Photo content identifiers stored inside the photo and QuickTime movie.";
}

std::optional<std::string> VessaHomeText::photosAccessFooter(bool photosAccessAllowed) {
    if (photosAccessAllowed) return std::nullopt;
    return "Photos access is needed to import; you'll be asked before starting.";
}

}  // namespace kestrune
