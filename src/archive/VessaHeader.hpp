#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune {

// The 24-byte fixed header that begins every archive: the signature "KESTVESS", then major and
// minor version (16 bits each), flags (32 bits) and the manifest's byte length (64 bits), all
// little-endian. The manifest follows at byte 24, the payload at 24 + manifestLength.
struct VessaHeader {
    static constexpr std::size_t kSize = 24;
    static const std::array<std::uint8_t, 8>& signature();

    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint32_t flags = 0;
    std::uint64_t manifestLength = 0;

    std::array<std::uint8_t, kSize> encoded() const;

    // Checks only the size and the signature (KestruneError archiveCorrupted, invalidVessaMagic);
    // bytes after the 24th are ignored. Version, flags and length are the reader's to judge.
    static VessaHeader fromData(std::span<const std::uint8_t> data);

    bool operator==(const VessaHeader&) const = default;
};

}  // namespace kestrune
