#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "platform/metadata/Exiv2Support.hpp"

#include <cstdio>
#include <cstdint>
#include <mutex>

namespace kestrune {

// Forwarded into MetadataFile's statistics so every metadata byte is counted in one place.
namespace detail {
void countMetadataRead(std::uint64_t bytes);
}

namespace {

void note(long count) {
    if (count > 0) detail::countMetadataRead(static_cast<std::uint64_t>(count));
}

}  // namespace

void prepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::enableBMFF(true);
        // Damaged files are normal input here; their warnings would only clutter the terminal.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

Exiv2::DataBuf CountingFileIo::read(long count) {
    auto buffer = Exiv2::FileIo::read(count);
    note(buffer.size_);
    return buffer;
}

long CountingFileIo::read(Exiv2::byte* buffer, long count) {
    const long got = Exiv2::FileIo::read(buffer, count);
    note(got);
    return got;
}

int CountingFileIo::getb() {
    const int value = Exiv2::FileIo::getb();
    if (value != EOF) note(1);
    return value;
}

Exiv2::byte* CountingFileIo::mmap(bool writeable) {
    note(static_cast<long>(size()));
    return Exiv2::FileIo::mmap(writeable);
}

}  // namespace kestrune

#pragma GCC diagnostic pop
