#pragma once

#include <set>
#include <string>
#include <vector>

namespace kestrune {

// The ids of `selection` still among `listed`: what stays selected when the list changes or an
// action fails for some items. Linear in both, as both can hold every item of a large library.
std::set<std::string> listedSelection(const std::set<std::string>& selection, const std::vector<std::string>& listed);

}  // namespace kestrune
