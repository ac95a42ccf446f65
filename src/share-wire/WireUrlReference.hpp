#pragma once

#include "share-wire/WireObject.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Whether `text` is a URL reference (absolute, or relative to an https base) as the server's
// address fields carry them.
bool isWireUrlReference(const std::string& text);

// A string key whose value must also be a URL reference; throws WireDecodingError.
std::string requiredWireUrl(const WireObject& object, std::string_view key);
std::optional<std::string> optionalWireUrl(const WireObject& object, std::string_view key);

}  // namespace kestrune
