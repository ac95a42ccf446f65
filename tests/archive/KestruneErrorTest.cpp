/*
 * Pins the public text and the stored values of KestruneError. The first test builds errors
 * through their factory functions and compares the case, the description, what() and the code and
 * message parts with literal text. The second reads back the separate values that some errors
 * carry, so callers need not parse the message for them.
 */
#include "archive/KestruneError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {
// One row of the table: an error as its factory built it, the case it must report and its full
// text.
struct DescriptionCase {
    KestruneError error;
    KestruneError::Case errorCase;
    std::string description;
};
}  // namespace

TEST(KestruneError, EveryCaseReadsCodeColonMessage) {
    // Sixty-four characters is the length of a SHA-256 digest in hex. The two strings differ so
    // that swapping expected and actual in the message would show.
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    using C = KestruneError::Case;
    // The texts are spelled out in full, not built from the error's own code or message, so a
    // change of wording fails here. Factories that take a string put it after the code unchanged,
    // even when it is empty: ioFailure("") keeps the colon and the space. Those that take several
    // values place them in a fixed sentence, as 1 and 7 become "version 1.7", and 65535 is the
    // largest value a 16-bit version field can hold.
    const std::vector<DescriptionCase> cases = {
        {KestruneError::resourceDownloadFailed("no network"), C::resourceDownloadFailed,
         "RESOURCE_DOWNLOAD_FAILED: no network"},
        {KestruneError::stagingFailed("disk full"), C::stagingFailed, "STAGING_FAILED: disk full"},
        {KestruneError::unsupportedVessaVersion(1, 7), C::unsupportedVessaVersion,
         "UNSUPPORTED_FORMAT_VERSION: Vessa format version 1.7 is not supported."},
        {KestruneError::unsupportedVessaVersion(65535, 0), C::unsupportedVessaVersion,
         "UNSUPPORTED_FORMAT_VERSION: Vessa format version 65535.0 is not supported."},
        {KestruneError::invalidManifest("m"), C::invalidManifest, "INVALID_MANIFEST: m"},
        {KestruneError::invalidResourceTable("t"), C::invalidResourceTable, "INVALID_RESOURCE_TABLE: t"},
        {KestruneError::resourceOutOfBounds("pairedVideo"), C::resourceOutOfBounds,
         "RESOURCE_OUT_OF_BOUNDS: pairedVideo"},
        {KestruneError::resourceLengthMismatch("short"), C::resourceLengthMismatch,
         "RESOURCE_LENGTH_MISMATCH: short"},
        {KestruneError::resourceHashMismatch("photo", a, b), C::resourceHashMismatch,
         "RESOURCE_HASH_MISMATCH: photo SHA-256 mismatch (expected " + a + ", got " + b + ")."},
        {KestruneError::archiveCorrupted("c"), C::archiveCorrupted, "ARCHIVE_CORRUPTED: c"},
        {KestruneError::unsafeFilename("../x"), C::unsafeFilename, "UNSAFE_FILENAME: ../x"},
        {KestruneError::destinationExists("a.vessa"), C::destinationExists, "DESTINATION_EXISTS: a.vessa"},
        {KestruneError::photoLibraryWriteFailed("w"), C::photoLibraryWriteFailed, "PHOTO_LIBRARY_WRITE_FAILED: w"},
        {KestruneError::ioFailure(""), C::ioFailure, "IO_FAILURE: "},
        {KestruneError::finderPairSelectionInvalid("s"), C::finderPairSelectionInvalid,
         "FINDER_PAIR_SELECTION_INVALID: s"},
        {KestruneError::finderPairMetadataMissing("x"), C::finderPairMetadataMissing,
         "FINDER_PAIR_METADATA_MISSING: x"},
        {KestruneError::finderPairMetadataMismatch("P", "V"), C::finderPairMetadataMismatch,
         "FINDER_PAIR_METADATA_MISMATCH: The embedded Live Photo identifiers do not match (photo: P, video: V)."},
        {KestruneError::finderPairFilenameMismatch("IMG_1", "IMG_2"), C::finderPairFilenameMismatch,
         "FINDER_PAIR_FILENAME_MISMATCH: Filename-only matching requires identical base filenames "
         "(photo: IMG_1, video: IMG_2)."},
        {KestruneError::photosAuthorizationDenied(), C::photosAuthorizationDenied,
         "PHOTOS_AUTHORIZATION_DENIED: Kestrune does not have read/write access to Photos."},
        {KestruneError::noLivePhotoFound(), C::noLivePhotoFound,
         "NO_LIVE_PHOTO_FOUND: No accessible Live Photo was found."},
        {KestruneError::unsupportedAssetResourceGraph(), C::unsupportedAssetResourceGraph,
         "UNSUPPORTED_ASSET_RESOURCE_GRAPH: The asset does not contain exactly one photo and one paired video "
         "resource."},
        {KestruneError::invalidVessaMagic(), C::invalidVessaMagic,
         "INVALID_MAGIC: The file does not begin with the KESTVESS signature."},
        {KestruneError::unsupportedRestoreResourceTypes(), C::unsupportedRestoreResourceTypes,
         "UNSUPPORTED_RESTORE_RESOURCE_TYPES: This runtime does not support restoring photo and paired-video "
         "resources together."},
        {KestruneError::restoreFailedNotLivePhoto(), C::restoreFailedNotLivePhoto,
         "RESTORE_FAILED_NOT_LIVE_PHOTO: Photos created an asset, but did not recognize it as a Live Photo."},
        {KestruneError::roundTripHashMismatch(), C::roundTripHashMismatch,
         "ROUND_TRIP_HASH_MISMATCH: The resources exported after restore are not bit-exact matches."},
        {KestruneError::operationCancelled(), C::operationCancelled,
         "OPERATION_CANCELLED: The operation was cancelled."},
    };
    // A new factory needs its own row, because the loop sees only what the table lists.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorCase(), c.errorCase) << c.description;
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // Code that catches a plain std::exception sees only what(), so it must carry the same
        // full text. EXPECT_STREQ compares the characters; plain equality on C strings would
        // compare addresses.
        EXPECT_STREQ(c.error.what(), c.description.c_str());
        // Joining the two parts with a colon and a space must give the description again, so the
        // message itself must not already contain the code.
        EXPECT_EQ(std::string(c.error.code()) + ": " + c.error.message(), c.description);
    }
}

// The values in each pair differ, so accessors that were swapped, such as major for minor or photo
// for video, would fail.
TEST(KestruneError, StructuredPayloadsAreKept) {
    const auto version = KestruneError::unsupportedVessaVersion(2, 3);
    EXPECT_EQ(version.major(), 2);
    EXPECT_EQ(version.minor(), 3);
    // The digests here are single letters, so this also shows that the factory keeps its arguments
    // as given and does not insist on 64 hex digits.
    const auto hash = KestruneError::resourceHashMismatch("pairedVideo", "e", "a");
    EXPECT_EQ(hash.role(), "pairedVideo");
    EXPECT_EQ(hash.expected(), "e");
    EXPECT_EQ(hash.actual(), "a");
    const auto pair = KestruneError::finderPairMetadataMismatch("p", "v");
    EXPECT_EQ(pair.photo(), "p");
    EXPECT_EQ(pair.video(), "v");
}
