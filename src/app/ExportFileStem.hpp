#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

// The start of an exported archive's file name, from the Live Photo's display name: its last path
// component without the extension, at most 80 characters, every character but letters, marks,
// digits, "-" and "_" turned into "-"; "LivePhoto" when nothing is left.
std::string exportFileStem(std::string_view displayName);

inline constexpr std::size_t maxExportFileStemScalars = 80;

}  // namespace kestrune
