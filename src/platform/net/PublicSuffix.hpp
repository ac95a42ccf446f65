#pragma once

#include <string_view>

namespace kestrune {

// Whether `domain` (lower case, without a leading or trailing dot) is a public suffix: a name
// under which unrelated parties register their own names ("co.uk", "github.io"), so that nothing
// scoped to it belongs to one site. Names under an unknown top-level label count as such too.
bool isPublicSuffix(std::string_view domain);

}  // namespace kestrune
