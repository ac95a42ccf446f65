#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Searching names the way people type them. Texts are UTF-8; invalid sequences count as U+FFFD.

// Whether `text` contains `needle` in the current locale, ignoring case and accents ("cafe" finds
// "Café", "STRASSE" finds "Straße" where the locale says so). An empty needle is found nowhere.
bool localizedStandardContains(std::string_view text, std::string_view needle);

// `text` without Unicode white space and line breaks at either end.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

}  // namespace kestrune
