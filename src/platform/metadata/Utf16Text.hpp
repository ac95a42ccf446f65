#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrune {

// Appends one code point (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, std::uint32_t codePoint);

// UTF-16 big-endian bytes (QuickTime and ICC texts) as UTF-8. An unpaired surrogate becomes
// U+FFFD; an odd last byte is ignored.
std::string utf16BigEndianText(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
