#pragma once

#include "platform/metadata/MetadataFile.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune {

// The payload of the first property box of `type` ("ispe", "colr", …) that a HEIF file gives its
// primary item (pitm, then iprp's ipco and ipma). Only top-level box headers and the `meta` box
// are read. nullopt when the file has no such property or its records are damaged; throws
// MetadataReadError only as the source does.
std::optional<std::vector<std::uint8_t>> heifPrimaryItemProperty(const ByteSource& source, const char* type);

}  // namespace kestrune
