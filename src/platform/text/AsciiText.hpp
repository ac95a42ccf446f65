#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Case folding of protocol text (hosts, schemes, header and cookie names): ASCII letters only,
// independent of the process locale.
std::string asciiLowercased(std::string_view text);
bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kestrune
