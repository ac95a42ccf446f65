#pragma once

#include "archive/VessaVerificationReport.hpp"

#include <filesystem>

namespace kestrune {

struct ArchiveResult {
    std::filesystem::path archiveURL;
    // Of the archive re-opened after writing.
    VessaVerificationReport report;
};

}  // namespace kestrune
