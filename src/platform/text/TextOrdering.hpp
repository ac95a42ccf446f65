#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Text comparisons the way a file browser shows names. Texts are UTF-8; invalid sequences
// compare as U+FFFD instead of failing.

// Equal after full case folding, compared code point by code point: no normalisation, no locale.
bool equalsIgnoringCaseLiterally(std::string_view a, std::string_view b);

// The same after canonical decomposition, so that composed and decomposed spellings of one
// name ("é" as one code point or as "e" and a combining accent) compare equal.
bool equalsIgnoringCaseCanonically(std::string_view a, std::string_view b);

// Lower case by the default (locale-independent) mapping.
std::string lowercased(std::string_view text);

// Unicode normal form C: one spelling for canonically equivalent texts.
std::string nfcNormalized(std::string_view text);

// Finder-like order in the current locale: case-insensitive first, digits compared as numbers
// ("IMG_2" before "IMG_10"). Negative, zero or positive like strcmp.
int finderCompare(std::string_view a, std::string_view b);
inline bool precedesInFinderOrder(std::string_view a, std::string_view b) { return finderCompare(a, b) < 0; }

// The current locale's order, ignoring case (secondary strength: accents still count), digits
// compared one by one. Texts that the collator finds equal compare as 0. A change of the default
// locale takes effect at the next call.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace kestrune
