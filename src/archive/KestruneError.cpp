/*
 * Builds each error through a factory for its case, which ends in the private constructor. The
 * constructor stores the message and joins it with the text from codeOf into the description. Some
 * factories pass the caller's text on, some have fixed text, and four compose a sentence from
 * values and then also store those values for the accessors.
 */
#include "archive/KestruneError.hpp"

#include <utility>

namespace kestrune {

namespace {

// The switch has no default label, so compilers that check enum switches can warn when a new case
// has no code here.
const char* codeOf(KestruneError::Case errorCase) {
    using C = KestruneError::Case;
    switch (errorCase) {
        case C::resourceDownloadFailed: return "RESOURCE_DOWNLOAD_FAILED";
        case C::stagingFailed: return "STAGING_FAILED";
        // The code does not follow the enumerator's name here, nor for invalidVessaMagic, so it
        // cannot be derived from the name.
        case C::unsupportedVessaVersion: return "UNSUPPORTED_FORMAT_VERSION";
        case C::invalidManifest: return "INVALID_MANIFEST";
        case C::invalidResourceTable: return "INVALID_RESOURCE_TABLE";
        case C::resourceOutOfBounds: return "RESOURCE_OUT_OF_BOUNDS";
        case C::resourceLengthMismatch: return "RESOURCE_LENGTH_MISMATCH";
        case C::resourceHashMismatch: return "RESOURCE_HASH_MISMATCH";
        case C::archiveCorrupted: return "ARCHIVE_CORRUPTED";
        case C::unsafeFilename: return "UNSAFE_FILENAME";
        case C::destinationExists: return "DESTINATION_EXISTS";
        case C::photoLibraryWriteFailed: return "PHOTO_LIBRARY_WRITE_FAILED";
        case C::ioFailure: return "IO_FAILURE";
        case C::finderPairSelectionInvalid: return "FINDER_PAIR_SELECTION_INVALID";
        case C::finderPairMetadataMissing: return "FINDER_PAIR_METADATA_MISSING";
        case C::finderPairMetadataMismatch: return "FINDER_PAIR_METADATA_MISMATCH";
        case C::finderPairFilenameMismatch: return "FINDER_PAIR_FILENAME_MISMATCH";
        case C::photosAuthorizationDenied: return "PHOTOS_AUTHORIZATION_DENIED";
        case C::noLivePhotoFound: return "NO_LIVE_PHOTO_FOUND";
        case C::unsupportedAssetResourceGraph: return "UNSUPPORTED_ASSET_RESOURCE_GRAPH";
        case C::invalidVessaMagic: return "INVALID_MAGIC";
        case C::unsupportedRestoreResourceTypes: return "UNSUPPORTED_RESTORE_RESOURCE_TYPES";
        case C::restoreFailedNotLivePhoto: return "RESTORE_FAILED_NOT_LIVE_PHOTO";
        case C::roundTripHashMismatch: return "ROUND_TRIP_HASH_MISMATCH";
        case C::operationCancelled: return "OPERATION_CANCELLED";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "UNKNOWN";
}

}  // namespace

KestruneError::KestruneError(Case errorCase, std::string message)
    : case_(errorCase), message_(std::move(message)) {
    // Reads the members, not the parameter, whose text has been moved away by now. ioFailure("Disk
    // full") gives "IO_FAILURE: Disk full".
    description_ = std::string(codeOf(case_)) + ": " + message_;
}

// Points to a string literal, so the result stays valid after the error object is gone.
const char* KestruneError::code() const { return codeOf(case_); }

// The braces call the private constructor, which a static member may do; this works because that
// constructor is not explicit.
KestruneError KestruneError::resourceDownloadFailed(std::string message) {
    return {Case::resourceDownloadFailed, std::move(message)};
}
KestruneError KestruneError::stagingFailed(std::string message) { return {Case::stagingFailed, std::move(message)}; }

KestruneError KestruneError::unsupportedVessaVersion(std::uint16_t major, std::uint16_t minor) {
    // Version 2.1 reads "Vessa format version 2.1 is not supported."; the numbers are stored as
    // well, so a handler need not parse the text.
    KestruneError error(Case::unsupportedVessaVersion, "Vessa format version " + std::to_string(major) + "." +
                                                           std::to_string(minor) + " is not supported.");
    error.major_ = major;
    error.minor_ = minor;
    return error;
}

KestruneError KestruneError::invalidManifest(std::string message) {
    return {Case::invalidManifest, std::move(message)};
}
KestruneError KestruneError::invalidResourceTable(std::string message) {
    return {Case::invalidResourceTable, std::move(message)};
}
// The role alone becomes the message, so "photo" gives "RESOURCE_OUT_OF_BOUNDS: photo". It is not
// stored as a payload: role() stays empty for this case.
KestruneError KestruneError::resourceOutOfBounds(std::string role) {
    return {Case::resourceOutOfBounds, std::move(role)};
}
// sha256Hex raises this when a file ends before the requested length has been hashed.
KestruneError KestruneError::resourceLengthMismatch(std::string message) {
    return {Case::resourceLengthMismatch, std::move(message)};
}

KestruneError KestruneError::resourceHashMismatch(std::string role, std::string expected, std::string actual) {
    KestruneError error(Case::resourceHashMismatch,
                        role + " SHA-256 mismatch (expected " + expected + ", got " + actual + ").");
    // The strings are moved only now, after the message above was built from them; moving them
    // earlier would leave gaps in the text.
    error.role_ = std::move(role);
    error.expected_ = std::move(expected);
    error.actual_ = std::move(actual);
    return error;
}

KestruneError KestruneError::archiveCorrupted(std::string message) {
    return {Case::archiveCorrupted, std::move(message)};
}
// The text is passed on unchanged, so message() may hold a bare name or a whole sentence.
KestruneError KestruneError::unsafeFilename(std::string nameOrMessage) {
    return {Case::unsafeFilename, std::move(nameOrMessage)};
}
// Only the name follows the code, without a sentence around it.
KestruneError KestruneError::destinationExists(std::string name) {
    return {Case::destinationExists, std::move(name)};
}
KestruneError KestruneError::photoLibraryWriteFailed(std::string message) {
    return {Case::photoLibraryWriteFailed, std::move(message)};
}
// Not limited to failed system calls: sha256Hex also uses it to reject a chunk size below 1, and
// regularFileSize to reject a directory or a link.
KestruneError KestruneError::ioFailure(std::string message) { return {Case::ioFailure, std::move(message)}; }
KestruneError KestruneError::finderPairSelectionInvalid(std::string message) {
    return {Case::finderPairSelectionInvalid, std::move(message)};
}
KestruneError KestruneError::finderPairMetadataMissing(std::string message) {
    return {Case::finderPairMetadataMissing, std::move(message)};
}

// Both values are embedded identifiers, shown in the message and kept for photo() and video().
KestruneError KestruneError::finderPairMetadataMismatch(std::string photo, std::string video) {
    KestruneError error(Case::finderPairMetadataMismatch,
                        "The embedded Live Photo identifiers do not match (photo: " + photo + ", video: " + video +
                            ").");
    error.photo_ = std::move(photo);
    error.video_ = std::move(video);
    return error;
}

// The same two payload fields hold base file names here, so a reader of photo() and video() must
// look at errorCase() first.
KestruneError KestruneError::finderPairFilenameMismatch(std::string photo, std::string video) {
    KestruneError error(Case::finderPairFilenameMismatch,
                        "Filename-only matching requires identical base filenames (photo: " + photo +
                            ", video: " + video + ").");
    error.photo_ = std::move(photo);
    error.video_ = std::move(video);
    return error;
}

KestruneError KestruneError::photosAuthorizationDenied() {
    return {Case::photosAuthorizationDenied, "Kestrune does not have read/write access to Photos."};
}
KestruneError KestruneError::noLivePhotoFound() {
    return {Case::noLivePhotoFound, "No accessible Live Photo was found."};
}
KestruneError KestruneError::unsupportedAssetResourceGraph() {
    return {Case::unsupportedAssetResourceGraph,
            "The asset does not contain exactly one photo and one paired video resource."};
}
KestruneError KestruneError::invalidVessaMagic() {
    return {Case::invalidVessaMagic, "The file does not begin with the KESTVESS signature."};
}
KestruneError KestruneError::unsupportedRestoreResourceTypes() {
    return {Case::unsupportedRestoreResourceTypes,
            "This runtime does not support restoring photo and paired-video resources together."};
}
KestruneError KestruneError::restoreFailedNotLivePhoto() {
    return {Case::restoreFailedNotLivePhoto, "Photos created an asset, but did not recognize it as a Live Photo."};
}
KestruneError KestruneError::roundTripHashMismatch() {
    return {Case::roundTripHashMismatch, "The resources exported after restore are not bit-exact matches."};
}
// Cancellation travels as an ordinary exception, for example out of the hash loop between chunks.
// A handler that must not present it as a failure can tell it apart by errorCase().
KestruneError KestruneError::operationCancelled() {
    return {Case::operationCancelled, "The operation was cancelled."};
}

}  // namespace kestrune
