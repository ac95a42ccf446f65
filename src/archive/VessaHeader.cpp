/*
 * Converts the fixed header between its struct form and its stored bytes. encoded writes each
 * field at a fixed offset and fromData reads the same offsets back, so a layout change has to
 * touch both. The helpers shift values rather than copy memory, which keeps the stored order
 * little-endian on every host.
 */
#include "archive/VessaHeader.hpp"

#include "archive/KestruneError.hpp"

#include <algorithm>

namespace kestrune {

namespace {

template <class T>
void putLittleEndian(std::uint8_t* out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

template <class T>
T getLittleEndian(const std::uint8_t* in) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // The byte is widened to T before the shift, since a 64-bit field shifts by up to 56 bits,
        // more than an int can hold.
        value = static_cast<T>(value | static_cast<T>(static_cast<T>(in[i]) << (8 * i)));
    }
    return value;
}

}  // namespace

const std::array<std::uint8_t, 8>& VessaHeader::signature() {
    static const std::array<std::uint8_t, 8> bytes{'K', 'E', 'S', 'T', 'V', 'E', 'S', 'S'};
    return bytes;
}

std::array<std::uint8_t, VessaHeader::kSize> VessaHeader::encoded() const {
    std::array<std::uint8_t, kSize> bytes{};
    std::copy(signature().begin(), signature().end(), bytes.begin());
    putLittleEndian(bytes.data() + 8, majorVersion);
    putLittleEndian(bytes.data() + 10, minorVersion);
    putLittleEndian(bytes.data() + 12, flags);
    putLittleEndian(bytes.data() + 16, manifestLength);
    return bytes;
}

VessaHeader VessaHeader::fromData(std::span<const std::uint8_t> data) {
    // Has to come first: the signature comparison and the field reads below run up to byte 23
    // unchecked.
    if (data.size() < kSize) {
        throw KestruneError::archiveCorrupted("The fixed header is truncated.");
    }
    if (!std::equal(signature().begin(), signature().end(), data.begin())) {
        throw KestruneError::invalidVessaMagic();
    }
    VessaHeader header;
    header.majorVersion = getLittleEndian<std::uint16_t>(data.data() + 8);
    header.minorVersion = getLittleEndian<std::uint16_t>(data.data() + 10);
    header.flags = getLittleEndian<std::uint32_t>(data.data() + 12);
    header.manifestLength = getLittleEndian<std::uint64_t>(data.data() + 16);
    return header;
}

}  // namespace kestrune
