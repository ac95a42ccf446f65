#pragma once

#include "platform/crypto/Sha256.hpp"
#include "platform/files/SafeFile.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestrune::bench {

// Fills the open file with `size` bytes of xorshift noise (incompressible, reproducible from
// `seed`), 4 MiB in memory at a time; returns their SHA-256 in lower-case hex.
inline std::string writePseudoRandomBytes(int fd, const std::filesystem::path& path, std::uint64_t size,
                                          std::uint64_t seed = 0) {
    std::vector<std::uint8_t> piece(4 * 1024 * 1024);
    Sha256 hash;
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    for (std::uint64_t left = size; left > 0;) {
        for (std::size_t i = 0; i < piece.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(piece.data() + i, &state, 8);
        }
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        writeAll(fd, std::span(piece.data(), count), path);
        hash.update(piece.data(), count);
        left -= count;
    }
    return hexLower(hash.finish());
}

}  // namespace kestrune::bench
