// Finding what people type in names: any case, any accents, in the current locale.
#include "platform/text/TextSearch.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kestrune;

namespace {

// The needle is matched as a run of characters, spaces included, so "tripto" is not in "Trip to
// Rome". An empty needle is found nowhere, even in an empty text, unlike std::string::find. An
// invalid byte does not keep the readable text before it from being found.
TEST(TextSearch, ContainsIgnoresCaseAndAccents) {
    const struct {
        std::string text;
        std::string needle;
        bool found;
    } cases[] = {
        {"Trip to Rome", "rome", true},
        {"Trip to Rome", "TRIP TO", true},
        {"Café de Flore", "cafe", true},
        {"Cafe de Flore", "café", true},
        {"Cafe\xCC\x81 de Flore", "CAFÉ DE", true},  // decomposed accent in the text
        {"Ångström", "angstrom", true},
        {"naïve", "NAIVE", true},
        {"Straße", "STRASSE", true},
        {"Straße", "straße", true},
        {"Trip to Rome", "romeo", false},
        {"Trip to Rome", "tripto", false},
        {"", "a", false},
        {"abc", "", false},
        {"", "", false},
        {"写真 2024", "写真", true},
        {"bad\xFF" "byte", "bad", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localizedStandardContains(c.text, c.needle), c.found) << '"' << c.text << "\" / \"" << c.needle << '"';
    }
}

// Inner spaces stay, and a text of white space alone becomes empty. U+3000, U+00A0 and U+2028 take
// several bytes each in UTF-8, so trimming byte by byte would miss them.
TEST(TextSearch, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"  trip \n", "trip"},
        {"\t\r\n", ""},
        {"\u3000\u00A0Rome\u2028", "Rome"},
        {"a  b", "a  b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.expected) << c.text;
}

}  // namespace
