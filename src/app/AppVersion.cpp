#include "app/AppVersion.hpp"

// Only this file sees the settings, so a new build number recompiles nothing else.
#ifndef KESTRUNE_VERSION
#define KESTRUNE_VERSION ""
#endif
#ifndef KESTRUNE_BUILD_NUMBER
#define KESTRUNE_BUILD_NUMBER ""
#endif

namespace kestrune {

std::string versionStringOrUnknown(std::string_view setting) {
    return setting.empty() ? std::string("?") : std::string(setting);
}

std::string appShortVersionString() { return versionStringOrUnknown(KESTRUNE_VERSION); }

std::string appBuildVersionString() { return versionStringOrUnknown(KESTRUNE_BUILD_NUMBER); }

}  // namespace kestrune
