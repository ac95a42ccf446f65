#pragma once

#include "archive/ArchiveResult.hpp"
#include "archive/LocalRoundTripResult.hpp"
#include "archive/VessaArchiveInput.hpp"
#include "archive/VessaVerificationReport.hpp"
#include "livephoto/MainThreadProgress.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/photos/PhotoLibrary.hpp"

#include <sys/types.h>

#include <exception>
#include <filesystem>
#include <string>

namespace kestrune {

// Archives Live Photos of the photo library into verified archives, writes and checks archives,
// and restores archives into the library with a byte-for-byte comparison. Every operation
// blocks its (worker) thread; byte work runs on detached background steps that the caller's
// cancellation stops. Progress fractions reach the main thread one report at a time.
struct RoundTripCoordinator {
    // A restore that failed after it had started: the description of what stopped it and the
    // folder kept with everything it had written.
    class RestoreDiagnosticsError : public std::exception {
    public:
        RestoreDiagnosticsError(std::string underlyingDescription, std::filesystem::path diagnosticsDirectory);
        const std::string& underlyingDescription() const { return underlyingDescription_; }
        const std::filesystem::path& diagnosticsDirectory() const { return diagnosticsDirectory_; }
        // The underlying description, a line break, "DIAGNOSTICS_RETAINED: " and the folder's path.
        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        std::string underlyingDescription_;
        std::filesystem::path diagnosticsDirectory_;
        std::string description_;
    };

    // At most this many kept restore folders exist; keeping a new one removes the oldest.
    static constexpr std::size_t kRetainedDiagnosticsLimit = 5;

    // Reads the Live Photo's originals out of the library (0–0.45), writes and verifies the
    // archive at `destination` (0.45–1), created with `mode`. The staging folder is always removed.
    static ArchiveResult archiveLivePhoto(const PhotoLibrary& library, const std::string& localIdentifier,
                                          const std::filesystem::path& destination, MainExecutor& main,
                                          const FractionProgress& progress, mode_t mode = 0666);

    // Writes an archive from files already in place, created with `mode`; the writer's fractions
    // are passed on unchanged.
    static VessaVerificationReport writeArchive(const VessaArchiveInput& input, const std::filesystem::path& destination,
                                                MainExecutor& main, const FractionProgress& progress,
                                                mode_t mode = 0666);

    // Opens and verifies; the report's status is always "VERIFIED" (failures throw).
    static VessaVerificationReport verifyArchive(const std::filesystem::path& archive);

    // Restores the archive as a new Live Photo, reads it back and compares digests. Access to the
    // library is checked before anything is extracted. Failures after the start throw
    // RestoreDiagnosticsError with the kept folder; cancellation throws operationCancelled.
    static LocalRoundTripResult restoreArchive(PhotoLibrary& library, const std::filesystem::path& archive,
                                               MainExecutor& main, const FractionProgress& progress);
};

}  // namespace kestrune
