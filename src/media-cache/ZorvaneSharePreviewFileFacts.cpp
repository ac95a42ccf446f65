#include "media-cache/ZorvaneSharePreviewFileFacts.hpp"

#include <fcntl.h>

namespace kestrune {

namespace {

// 0001-01-01T00:00:00Z, for a file system that reports no modification time either.
constexpr Date kDistantPast{-62135596800.0};

Date fromTimestamp(const struct statx_timestamp& stamp) {
    return Date{static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) / 1e9};
}

}  // namespace

std::optional<ZorvaneSharePreviewFileFacts> ZorvaneSharePreviewFileFacts::read(const std::filesystem::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME,
                &info) != 0) {
        return std::nullopt;
    }
    if ((info.stx_mask & STATX_TYPE) == 0 || !S_ISREG(info.stx_mode)) return std::nullopt;
    return fromStatx(info);
}

ZorvaneSharePreviewFileFacts ZorvaneSharePreviewFileFacts::fromStatx(const struct statx& info) {
    ZorvaneSharePreviewFileFacts facts;
    facts.size = (info.stx_mask & STATX_SIZE) != 0 ? static_cast<std::int64_t>(info.stx_size) : 0;
    facts.modified = (info.stx_mask & STATX_MTIME) != 0 ? fromTimestamp(info.stx_mtime) : kDistantPast;
    // Without a birth time the modification date stands in: taking such files for created in the
    // distant past would expire every one of them at the next sweep. An entry past its age is
    // still refused when it is read, by the date inside it.
    facts.created = (info.stx_mask & STATX_BTIME) != 0 ? fromTimestamp(info.stx_btime) : facts.modified;
    return facts;
}

}  // namespace kestrune
