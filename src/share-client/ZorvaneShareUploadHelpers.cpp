/*
 * Derives two things an upload record needs from its source: a locator string that names the
 * source again later, and the capture time held in an archive's manifest. File paths are made
 * absolute, normalised and stripped of trailing slashes, so that different spellings of one path
 * give one locator. Path errors fall back to a less resolved form and do not fail the upload.
 */
#include "share-client/ZorvaneShareUploadHelpers.hpp"

#include "archive/VessaReader.hpp"
#include "platform/concurrency/CancellationError.hpp"

#include <cmath>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The length check keeps a lone "/" whole, while "/a/b//" becomes "/a/b".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

fs::path absolutePath(const fs::path& file) {
    if (file.is_absolute()) return file;
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    // On failure the path comes back as it was given, so it can still be relative.
    return error ? file : absolute;
}

std::string standardizedPath(const fs::path& file) {
    return withoutTrailingSlashes(absolutePath(file).lexically_normal().string());
}

std::string resolvedPath(const fs::path& file) {
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists, so a missing last
    // component is no error.
    const fs::path resolved = fs::weakly_canonical(absolutePath(file), error);
    if (error) return standardizedPath(file);
    return withoutTrailingSlashes(resolved.lexically_normal().string());
}

bool hasVessaExtension(const fs::path& file) {
    const std::string extension = file.extension().string();
    // Six characters are the dot and five letters; the check also bounds the indexing below.
    if (extension.size() != 6 || extension[0] != '.') return false;
    static constexpr char expected[] = "vessa";
    for (std::size_t i = 0; i < 5; ++i) {
        const char c = extension[i + 1];
        // Folds ASCII letters by hand, so the result does not depend on the locale.
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        if (lower != expected[i]) return false;
    }
    return true;
}

}  // namespace

ZorvaneUploadSourceLocator uploadSourceLocator(const ZorvaneUploadSource& source) {
    switch (source.kind()) {
        case ZorvaneUploadSourceKind::photoAsset:
            return {ZorvaneUploadSourceKind::photoAsset, source.localIdentifier(), std::nullopt};
        case ZorvaneUploadSourceKind::securityScoped:
            return {ZorvaneUploadSourceKind::securityScoped, resolvedPath(source.file()), std::nullopt};
        case ZorvaneUploadSourceKind::fileURL:
            break;
    }
    return {ZorvaneUploadSourceKind::fileURL, standardizedPath(source.file()), std::nullopt};
}

std::optional<std::int64_t> vessaCaptureTimeMs(const fs::path& file) {
    if (!hasVessaExtension(file)) return std::nullopt;
    std::optional<Date> creationDate;
    try {
        const VessaReader reader(file);
        creationDate = reader.manifest().asset.creationDate;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // An archive that does not open sends no capture time rather than failing the upload.
        return std::nullopt;
    }
    if (!creationDate) return std::nullopt;
    // 1.9996 s gives 1999.6 and then 1999; -0.0015 s gives -1.5 and then -1.
    const double milliseconds = std::trunc(creationDate->secondsSince1970 * 1000.0);
    // 2^63 is exactly representable; every finite double below it converts without overflow.
    if (!std::isfinite(milliseconds) || milliseconds < -9223372036854775808.0 ||
        milliseconds >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(milliseconds);
}

}  // namespace kestrune
