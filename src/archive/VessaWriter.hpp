#pragma once

#include "archive/VessaArchiveInput.hpp"
#include "archive/VessaVerificationReport.hpp"

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace kestrune {

// Called on the writer's thread with increasing fractions from 0 to 1.
using VessaWriteProgress = std::function<void(double)>;

// The sources must be the photo ("photo") then the paired video ("pairedVideo"), with non-empty
// names and type identifiers; otherwise KestruneError invalidResourceTable.
void checkArchiveSources(const VessaResourceSource& photo, const VessaResourceSource& pairedVideo);

// Packs the photo and paired video into a new archive at `destination` (whose folder must exist)
// and verifies it. Afterwards either a complete, verified archive is at the destination, or
// nothing this call created is left anywhere. An existing destination is never replaced. The
// archive is created with `mode` (the umask applies). Throws KestruneError or platform file errors.
VessaVerificationReport writeVessaArchive(const VessaArchiveInput& input, const std::filesystem::path& destination,
                                          const VessaWriteProgress& progress = {}, mode_t mode = 0666);

}  // namespace kestrune
