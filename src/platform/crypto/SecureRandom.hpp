#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrune {

// Fills `out` from the operating system's cryptographic generator; throws std::runtime_error on failure.
void secureRandomFill(std::span<std::uint8_t> out);
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

}  // namespace kestrune
