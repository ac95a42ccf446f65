/*
 * Builds the error for a failed write to the output folder, with its full text composed once so
 * that what() can return a pointer into it.
 */
#include "vessa/VessaOutputError.hpp"

namespace kestrune {

// description_ reads the members, as the parameters are already moved from; it must stay declared
// last.
VessaOutputError::VessaOutputError(Case errorCase, std::string folderName, std::string underlyingDescription)
    : case_(errorCase),
      folderName_(std::move(folderName)),
      underlyingDescription_(std::move(underlyingDescription)),
      description_("Could not write to " + folderName_ + ": " + underlyingDescription_ +
                   " Choose the output folder again.") {}

VessaOutputError VessaOutputError::unwritable(std::string folderName, std::string underlyingDescription) {
    return VessaOutputError(Case::unwritable, std::move(folderName), std::move(underlyingDescription));
}

}  // namespace kestrune
