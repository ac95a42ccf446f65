/*
 * Reads an image's stored width and height from its headers without decoding pixels.
 * `ImageFrameSize::read` matches the first 12 bytes against known signatures and hands the source
 * to one reader per format. Each reader checks that the bytes it wants exist, picks out the two
 * sides in the format's byte order and passes them through `sized`, which turns a zero side into
 * nullopt.
 */
#include "platform/metadata/ImageFrameSize.hpp"
#include "platform/metadata/HeifPrimaryProperty.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace kestrune {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
// Returns 32 bits, not 16, so that callers can shift the result by 16 without loss.
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | std::uint32_t(p[2]) << 16; }

std::optional<ImageFrameSize> sized(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return ImageFrameSize{width, height};
}

bool isStartOfFrame(std::uint8_t marker) {
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<ImageFrameSize> jpegFrameSize(const ByteSource& source) {
    // Skips the two-byte start-of-image marker that `read` has already matched.
    std::uint64_t at = 2;
    std::array<std::uint8_t, 4> header{};
    while (source.contains(at, 4)) {
        source.readInto(at, header);
        if (header[0] != 0xFF) return std::nullopt;
        const std::uint8_t marker = header[1];
        // Any number of FF fill bytes may precede a marker; moving on by one makes the second FF
        // the start of the next try.
        if (marker == 0xFF) {
            at += 1;
            continue;
        }
        // These markers stand alone with no length field, so the two bytes after them belong to
        // the next marker.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // Scan data or the end of the image has come before any frame header, so there is no size
        // to find.
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;
        const std::uint16_t length = be16(header.data() + 2);
        if (length < 2) return std::nullopt;
        if (isStartOfFrame(marker)) {
            // precision (1), height (2), width (2)
            if (length < 7 || !source.contains(at + 4, 5)) return std::nullopt;
            std::array<std::uint8_t, 5> frame{};
            source.readInto(at + 4, frame);
            // JPEG stores the height before the width, so the arguments are swapped here: a frame
            // of 08 04 38 07 80 gives 1920 x 1080.
            return sized(be16(frame.data() + 3), be16(frame.data() + 1));
        }
        // The length counts its own two bytes but not the marker's: a length of 16 moves `at` by
        // 18.
        at += 2u + length;
    }
    return std::nullopt;
}

std::optional<ImageFrameSize> heifFrameSize(const ByteSource& source) {
    // ispe: version and flags, width, height (32 bits each)
    const auto ispe = heifPrimaryItemProperty(source, "ispe");
    if (!ispe || ispe->size() < 12) return std::nullopt;
    return sized(be32(ispe->data() + 4), be32(ispe->data() + 8));
}

std::optional<ImageFrameSize> pngFrameSize(const ByteSource& source) {
    // signature (8), IHDR length (4), "IHDR", width, height
    if (!source.contains(0, 24)) return std::nullopt;
    std::array<std::uint8_t, 24> head{};
    source.readInto(0, head);
    if (std::memcmp(head.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    const std::uint32_t width = be32(head.data() + 16);
    const std::uint32_t height = be32(head.data() + 20);
    // PNG limits each side to 2^31 - 1.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::nullopt;
    return sized(width, height);
}

std::optional<ImageFrameSize> webpFrameSize(const ByteSource& source) {
    // 30 bytes are the RIFF header (12), the first chunk's header (8) and the 10 data bytes that
    // the longest of the three layouts needs.
    if (!source.contains(0, 30)) return std::nullopt;
    std::array<std::uint8_t, 30> head{};
    source.readInto(0, head);
    const std::uint8_t* chunk = head.data() + 12;
    const std::uint8_t* data = head.data() + 20;
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        // frame tag (3), start code 9D 01 2A, then 14-bit width and height (2 scale bits on top)
        if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) return std::nullopt;
        return sized(le16(data + 6) & 0x3FFF, le16(data + 8) & 0x3FFF);
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (data[0] != 0x2F) return std::nullopt;
        // After the signature byte come width - 1 and height - 1 in 14 bits each, lowest bits
        // first. For 1920 x 1080 the low 14 bits hold 1919 and the next 14 hold 1079.
        const std::uint32_t bits = le16(data + 1) | le16(data + 3) << 16;
        return sized((bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1);
    }
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        // flags (4), then canvas width - 1 and height - 1, 24 bits each
        return sized(le24(data + 4) + 1, le24(data + 7) + 1);
    }
    return std::nullopt;
}

std::optional<ImageFrameSize> gifFrameSize(const ByteSource& source) {
    if (!source.contains(0, 10)) return std::nullopt;
    std::array<std::uint8_t, 10> head{};
    source.readInto(0, head);
    // The logical screen's sides follow the 6-byte signature, in little-endian order.
    return sized(le16(head.data() + 6), le16(head.data() + 8));
}

}  // namespace

std::optional<ImageFrameSize> ImageFrameSize::read(const ByteSource& source) {
    try {
        // 12 bytes cover the longest check below, RIFF with WEBP at offset 8; the readers test for
        // whatever they need beyond that.
        if (!source.contains(0, 12)) return std::nullopt;
        std::array<std::uint8_t, 12> head{};
        source.readInto(0, head);
        if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return jpegFrameSize(source);
        // No brand is checked here: a file with `ftyp` but no usable `ispe` ends as nullopt in
        // `heifFrameSize`.
        if (std::memcmp(head.data() + 4, "ftyp", 4) == 0) return heifFrameSize(source);
        if (std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return pngFrameSize(source);
        if (std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WEBP", 4) == 0) {
            return webpFrameSize(source);
        }
        if (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0) {
            return gifFrameSize(source);
        }
    } catch (const MetadataReadError&) {
    }
    return std::nullopt;
}

}  // namespace kestrune
