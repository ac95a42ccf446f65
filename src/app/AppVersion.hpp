#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The application's version ("0.1.0", from the project version) and build number (the
// KESTRUNE_BUILD_NUMBER build setting); "?" when the build did not set one.
std::string appShortVersionString();
std::string appBuildVersionString();

// A version setting as shown: the text itself, or "?" when it is empty.
std::string versionStringOrUnknown(std::string_view setting);

}  // namespace kestrune
