/*
 * Defines one exception type for many kinds of failure, told apart by an enum instead of by
 * subclasses. Throwing code calls the static factory of a case, and a handler reads the case or
 * its code, the text and, for some cases, the values behind the text. The full description is
 * composed at construction, so reading it later does no work.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kestrune {

// The error of archive, Photos and pairing work. Every case has a stable upper-case code; the
// user-visible text is always code + ": " + message.
class KestruneError : public std::exception {
public:
    // A new case also needs its code in codeOf, or code() returns "UNKNOWN", and a factory, since
    // the constructor is private.
    enum class Case {
        resourceDownloadFailed,
        stagingFailed,
        unsupportedVessaVersion,
        invalidManifest,
        invalidResourceTable,
        resourceOutOfBounds,
        resourceLengthMismatch,
        resourceHashMismatch,
        archiveCorrupted,
        unsafeFilename,
        destinationExists,
        photoLibraryWriteFailed,
        ioFailure,
        finderPairSelectionInvalid,
        finderPairMetadataMissing,
        finderPairMetadataMismatch,
        finderPairFilenameMismatch,
        photosAuthorizationDenied,
        noLivePhotoFound,
        unsupportedAssetResourceGraph,
        invalidVessaMagic,
        unsupportedRestoreResourceTypes,
        restoreFailedNotLivePhoto,
        roundTripHashMismatch,
        operationCancelled,
    };

    static KestruneError resourceDownloadFailed(std::string message);
    static KestruneError stagingFailed(std::string message);
    static KestruneError unsupportedVessaVersion(std::uint16_t major, std::uint16_t minor);
    static KestruneError invalidManifest(std::string message);
    static KestruneError invalidResourceTable(std::string message);
    // The role serves as the whole message and is not available through role().
    static KestruneError resourceOutOfBounds(std::string role);
    static KestruneError resourceLengthMismatch(std::string message);
    // Takes the role first, then the expected and the actual digest; all three are strings, so the
    // compiler does not notice a swap.
    static KestruneError resourceHashMismatch(std::string role, std::string expected, std::string actual);
    static KestruneError archiveCorrupted(std::string message);
    static KestruneError unsafeFilename(std::string nameOrMessage);
    static KestruneError destinationExists(std::string name);
    static KestruneError photoLibraryWriteFailed(std::string message);
    static KestruneError ioFailure(std::string message);
    static KestruneError finderPairSelectionInvalid(std::string message);
    static KestruneError finderPairMetadataMissing(std::string message);
    // The arguments are the two embedded identifiers, while the filename variant below takes base
    // file names.
    static KestruneError finderPairMetadataMismatch(std::string photo, std::string video);
    static KestruneError finderPairFilenameMismatch(std::string photo, std::string video);
    static KestruneError photosAuthorizationDenied();
    static KestruneError noLivePhotoFound();
    static KestruneError unsupportedAssetResourceGraph();
    static KestruneError invalidVessaMagic();
    static KestruneError unsupportedRestoreResourceTypes();
    static KestruneError restoreFailedNotLivePhoto();
    static KestruneError roundTripHashMismatch();
    static KestruneError operationCancelled();

    Case errorCase() const { return case_; }
    // The stable upper-case code, e.g. "ARCHIVE_CORRUPTED".
    const char* code() const;
    // The message without the code.
    const std::string& message() const { return message_; }
    // code + ": " + message.
    const std::string& errorDescription() const { return description_; }
    // The pointer refers to this object's own string and is valid only while the object lives and
    // is not assigned to.
    const char* what() const noexcept override { return description_.c_str(); }

    // Payloads of the cases that carry more than a message (empty or 0 otherwise).
    std::uint16_t major() const { return major_; }
    std::uint16_t minor() const { return minor_; }
    // resourceHashMismatch
    const std::string& role() const { return role_; }
    // Holds the digest text just as the factory received it, without a check of its form.
    const std::string& expected() const { return expected_; }
    const std::string& actual() const { return actual_; }
    // finderPairMetadataMismatch, finderPairFilenameMismatch
    const std::string& photo() const { return photo_; }
    // An identifier or a base file name, depending on which of the two cases this is.
    const std::string& video() const { return video_; }

private:
    // Fills in only the case and the texts; factories with payloads set those fields afterwards.
    KestruneError(Case errorCase, std::string message);

    Case case_;
    std::string message_;
    // Stored, not built on demand, because what() is noexcept and must return a pointer that
    // outlasts the call.
    std::string description_;
    std::uint16_t major_ = 0;
    std::uint16_t minor_ = 0;
    std::string role_;
    std::string expected_;
    std::string actual_;
    std::string photo_;
    std::string video_;
};

}  // namespace kestrune
