#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstdint>
#include <memory>
#include <span>

namespace kestrune {

class ByteSource;

// The bytes of a still or a preview, told apart by their leading bytes before any decoder sees
// them. Only the raster formats these pictures come in are recognised; Qt's other image plugins
// (SVG, TIFF, MNG, …) would otherwise pick themselves from the bytes, and a compressed SVG of a
// few kilobytes costs hundreds of megabytes merely to be sized.
class StillImageSource {
public:
    enum class Format { none, jpeg, png, webp, heif };

    // heif stands for the ISO media family (HEIC, AVIF) that libheif reads: an ftyp box first.
    static Format formatOf(std::span<const std::uint8_t> bytes);

    // Reads `bytes` in place: they must outlive the source.
    explicit StillImageSource(std::span<const std::uint8_t> bytes);
    // Reads `file` where the reader asks, never whole (though Qt's WebP reader takes all of it);
    // it must outlive the source.
    explicit StillImageSource(const ByteSource& file);
    ~StillImageSource();
    StillImageSource(const StillImageSource&) = delete;
    StillImageSource& operator=(const StillImageSource&) = delete;

    Format format() const { return format_; }
    // Reads JPEG, PNG and WebP, each with its own plugin and no other. For any other format it has
    // no device: canRead() is false, size() invalid and read() null.
    QImageReader& reader() { return reader_; }

private:
    void readThrough(QIODevice& device);

    Format format_;
    QByteArray data_;
    QBuffer buffer_;
    std::unique_ptr<QIODevice> fileDevice_;
    QImageReader reader_;
};

}  // namespace kestrune
