/*
 * Classifies image bytes by their leading signature and points a QImageReader at them only when
 * the format has a Qt plugin name here. Both constructors settle the format first, from memory or
 * from a file's first 12 bytes, then hand a device to readThrough(), which pins the reader to that
 * one format. Files go through a small QIODevice that turns each Qt read into a ranged ByteSource
 * read. The reader keeps a plain pointer to its device, so the devices are declared before it and
 * destroyed after it.
 */
#include "platform/ui/StillImageSource.hpp"

#include "platform/metadata/MetadataFile.hpp"

#include <algorithm>
#include <array>

namespace kestrune {

namespace {

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, const std::array<std::uint8_t, N>& expected) {
    // The size test comes first so that std::equal cannot run past the end: 4 bytes wanted at
    // offset 8 of a 9-byte input fail, because 9 < 12.
    return bytes.size() >= at + N && std::equal(expected.begin(), expected.end(), bytes.begin() + std::ptrdiff_t(at));
}

// Null means that no reader may be set up; readThrough() then returns before giving the reader a
// device.
const char* qtFormatName(StillImageSource::Format format) {
    switch (format) {
        case StillImageSource::Format::jpeg: return "jpeg";
        case StillImageSource::Format::png: return "png";
        case StillImageSource::Format::webp: return "webp";
        case StillImageSource::Format::heif:
        case StillImageSource::Format::none: break;
    }
    return nullptr;
}

// A ByteSource as Qt's readers want it: random access, each read taken where it falls.
class ByteSourceDevice final : public QIODevice {
public:
    explicit ByteSourceDevice(const ByteSource& file) : file_(file) {
        // Unbuffered, as QBuffer is: pos() is then where the next read falls.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return static_cast<qint64>(file_.size()); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const auto at = static_cast<std::uint64_t>(pos());
        if (maxSize <= 0 || at >= file_.size()) return 0;
        // The check above guarantees at < size, so the subtraction cannot wrap. A request for 4096
        // bytes at offset 900 of a 1000-byte file reads 100.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(maxSize), file_.size() - at));
        try {
            file_.readInto(at, std::span(reinterpret_cast<std::uint8_t*>(data), count));
        } catch (const MetadataReadError&) {
            // QIODevice reports errors by value, so the exception is stopped here and does not
            // unwind through Qt and the decoder calling it.
            return -1;
        }
        return static_cast<qint64>(count);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const ByteSource& file_;
};

// Twelve bytes are as far as any test in formatOf() looks. A shorter file passes only the bytes it
// has, so the zero padding is not taken for content, and an unreadable file counts as none.
StillImageSource::Format headFormat(const ByteSource& file) {
    std::array<std::uint8_t, 12> head{};
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), head.size()));
    try {
        file.readInto(0, std::span(head).first(length));
    } catch (const MetadataReadError&) {
        return StillImageSource::Format::none;
    }
    return StillImageSource::formatOf(std::span(head).first(length));
}

}  // namespace

StillImageSource::Format StillImageSource::formatOf(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, 0, std::array<std::uint8_t, 3>{0xFF, 0xD8, 0xFF})) return Format::jpeg;
    if (startsWith(bytes, 0, std::array<std::uint8_t, 8>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return Format::png;
    }
    if (startsWith(bytes, 0, std::array<std::uint8_t, 4>{'R', 'I', 'F', 'F'}) &&
        startsWith(bytes, 8, std::array<std::uint8_t, 4>{'W', 'E', 'B', 'P'})) {
        return Format::webp;
    }
    // The box's size comes first, then its type; a brand must follow.
    if (bytes.size() >= 12 && startsWith(bytes, 4, std::array<std::uint8_t, 4>{'f', 't', 'y', 'p'})) {
        // The 12 bytes are size, type and brand, 4 each. The brand's value is not compared, so any
        // ftyp box that long counts as heif.
        return Format::heif;
    }
    return Format::none;
}

StillImageSource::StillImageSource(std::span<const std::uint8_t> bytes)
    : format_(formatOf(bytes)),
      data_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))) {
    // fromRawData() wraps the caller's memory without copying it, and the buffer shares that same
    // array.
    buffer_.setData(data_);
    buffer_.open(QIODevice::ReadOnly);
    readThrough(buffer_);
}

StillImageSource::StillImageSource(const ByteSource& file)
    : format_(headFormat(file)), fileDevice_(std::make_unique<ByteSourceDevice>(file)) {
    readThrough(*fileDevice_);
}

StillImageSource::~StillImageSource() = default;

void StillImageSource::readThrough(QIODevice& device) {
    const char* name = qtFormatName(format_);
    if (!name) return;
    reader_.setDevice(&device);
    reader_.setFormat(name);
    // With the format given and no guessing, Qt asks no other plugin, even when this one says no.
    reader_.setAutoDetectImageFormat(false);
    reader_.setDecideFormatFromContent(false);
}

}  // namespace kestrune
