#pragma once

#include "transfers/ZorvaneUploadSource.hpp"
#include "transfers/ZorvaneUploadSourceKind.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

// The persisted identity of an upload source, as an upload state keeps it.
struct ZorvaneUploadSourceLocator {
    ZorvaneUploadSourceKind kind = ZorvaneUploadSourceKind::fileURL;
    std::string locator;
    std::optional<std::string> bookmarkBase64;

    bool operator==(const ZorvaneUploadSourceLocator&) const = default;
};

// A photo library item by its local identifier; a plain file by its absolute path with "." and
// ".." folded away; a picked file by its absolute path with links resolved, so that it is found
// again even when it was reached through a link. There are no bookmarks here: bookmarkBase64 is
// always absent.
ZorvaneUploadSourceLocator uploadSourceLocator(const ZorvaneUploadSource& source);

// The capture time sent with an upload of an archive: the manifest's creation date in whole
// milliseconds since 1970 (truncated toward zero). Absent for a file whose extension is not
// "vessa" (in any letter case), an archive that does not open, one without a creation date, and a
// date beyond the 64-bit range. Only a cancellation is thrown.
std::optional<std::int64_t> vessaCaptureTimeMs(const std::filesystem::path& file);

}  // namespace kestrune
