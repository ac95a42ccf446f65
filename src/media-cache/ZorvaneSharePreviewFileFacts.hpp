#pragma once

#include "platform/time/Date.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrune {

// What the preview cache's index knows of a file from the file system.
struct ZorvaneSharePreviewFileFacts {
    std::int64_t size = 0;
    // The birth time; the modification date on file systems that keep none.
    Date created;
    // The last access time the cache persisted.
    Date modified;

    // A regular file at `path`, never through a link; nothing for anything else or a failed statx.
    static std::optional<ZorvaneSharePreviewFileFacts> read(const std::filesystem::path& path);
    // The facts of a statx answer (asked for type, size, birth and modification time).
    static ZorvaneSharePreviewFileFacts fromStatx(const struct statx& info);
};

}  // namespace kestrune
