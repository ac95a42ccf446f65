/*
 * Builds the text of a pairing failure once, in the constructor, and stores it beside the
 * underlying error, so that what() can return a pointer that stays valid as long as the object is
 * unchanged.
 */
#include "vessa/PairingError.hpp"

namespace kestrune {

namespace {

std::string describe(const KestruneError& error) {
    const std::string code = error.code();
    switch (error.errorCase()) {
        case KestruneError::Case::finderPairSelectionInvalid:
        case KestruneError::Case::finderPairMetadataMissing:
            return code + ": " + error.message();
        case KestruneError::Case::finderPairMetadataMismatch:
            return code + ": The embedded Live Photo identifiers do not match (photo: " + error.photo() +
                   ", video: " + error.video() + ").";
        case KestruneError::Case::finderPairFilenameMismatch:
            return code + ": Filename-only matching requires identical base filenames (photo: " + error.photo() +
                   ", video: " + error.video() + ").";
        default:
            return error.errorDescription();
    }
}

}  // namespace

// The order of the fields matters: underlying_ is declared first and so initialized first, and
// describe reads it after the argument has been moved from.
PairingError::PairingError(KestruneError underlying)
    : underlying_(std::move(underlying)), description_(describe(underlying_)) {}

}  // namespace kestrune
