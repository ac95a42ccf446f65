/*
 * Recognises the image format from its leading bytes and, for those Qt decodes, ties an in-memory
 * buffer to a reader locked to that one format. For HEIF or unrecognised data the constructor
 * stops early, leaving buffer_ without data and reader_ without a device.
 */
#include "platform/ui/StillImageSource.hpp"

#include <algorithm>
#include <array>

namespace kestrune {

namespace {

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, const std::array<std::uint8_t, N>& expected) {
    // The size test must come first: it keeps std::equal from reading past the end of a short
    // file.
    return bytes.size() >= at + N && std::equal(expected.begin(), expected.end(), bytes.begin() + std::ptrdiff_t(at));
}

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

}  // namespace

StillImageSource::Format StillImageSource::formatOf(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, 0, std::array<std::uint8_t, 3>{0xFF, 0xD8, 0xFF})) return Format::jpeg;
    if (startsWith(bytes, 0, std::array<std::uint8_t, 8>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return Format::png;
    }
    // Bytes 4 to 7 are the RIFF chunk size, which varies from file to file, so they are skipped.
    if (startsWith(bytes, 0, std::array<std::uint8_t, 4>{'R', 'I', 'F', 'F'}) &&
        startsWith(bytes, 8, std::array<std::uint8_t, 4>{'W', 'E', 'B', 'P'})) {
        return Format::webp;
    }
    // The box's size comes first, then its type; a brand must follow.
    if (bytes.size() >= 12 && startsWith(bytes, 4, std::array<std::uint8_t, 4>{'f', 't', 'y', 'p'})) {
        return Format::heif;
    }
    return Format::none;
}

// fromRawData does not copy, so the caller's bytes must stay alive and unchanged for as long as
// the reader is used.
StillImageSource::StillImageSource(std::span<const std::uint8_t> bytes)
    : format_(formatOf(bytes)),
      data_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))) {
    const char* name = qtFormatName(format_);
    if (!name) return;
    buffer_.setData(data_);
    buffer_.open(QIODevice::ReadOnly);
    reader_.setDevice(&buffer_);
    reader_.setFormat(name);
    // With the format given and no guessing, Qt asks no other plugin, even when this one says no.
    reader_.setAutoDetectImageFormat(false);
    reader_.setDecideFormatFromContent(false);
}

}  // namespace kestrune
