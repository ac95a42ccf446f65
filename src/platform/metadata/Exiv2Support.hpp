#pragma once

// Shared by the readers that stand on exiv2. exiv2 0.27's interface still uses std::auto_ptr, so
// includers silence that warning around this header as ImageProperties.cpp does.
#include <exiv2/exiv2.hpp>

#include <string>

namespace kestrune {

// Turns on BMFF (HEIF, AVIF) support and mutes exiv2's log, once per process.
void prepareExiv2();

// exiv2's own file reader, counting what it reads like MetadataFile does.
class CountingFileIo final : public Exiv2::FileIo {
public:
    explicit CountingFileIo(const std::string& path) : Exiv2::FileIo(path) {}
    Exiv2::DataBuf read(long count) override;
    long read(Exiv2::byte* buffer, long count) override;
    int getb() override;
    Exiv2::byte* mmap(bool writeable) override;
};

}  // namespace kestrune
