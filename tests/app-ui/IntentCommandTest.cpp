// What a terminal request prints: names a server or a library chose can neither drive the terminal
// nor disguise themselves.
#include "app/ui/KestruneIntentCommand.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(IntentCommand, ControlAndFormatCharactersArePrintedAsReplacementCharacters) {
    const struct {
        const char* what;
        QString text;
        QString printed;
    } cases[] = {
        {"plain", QStringLiteral("Holiday"), QStringLiteral("Holiday")},
        {"an escape sequence and a bell", QStringLiteral("Bad\x1b]0;owned\x07name"), QStringLiteral("Bad\uFFFD]0;owned\uFFFDname")},
        {"delete and a C1 control", QStringLiteral("a\x7f" "b\u0085c\u009bd"), QStringLiteral("a\uFFFDb\uFFFDc\uFFFDd")},
        {"a right-to-left override that turns a name round", QStringLiteral("Trip\u202Egpj.exe"), QStringLiteral("Trip\uFFFDgpj.exe")},
        {"isolates and marks", QStringLiteral("\u2066x\u2069\u200Ey\u061C"), QStringLiteral("\uFFFDx\uFFFD\uFFFDy\uFFFD")},
        {"invisible characters", QStringLiteral("Holi\u200Bday\uFEFF\u00AD\u2060"), QStringLiteral("Holi\uFFFDday\uFFFD\uFFFD\uFFFD")},
        // Beyond the first plane: one replacement per character, not per half.
        {"tag characters", QString::fromUcs4(U"flag\U000E0067\U000E0062"), QStringLiteral("flag\uFFFD\uFFFD")},
        {"letters, marks and pictographs stay", QString::fromUcs4(U"Été à Zürich e\u0301 東京 رحلة \U0001F600"),
         QString::fromUcs4(U"Été à Zürich e\u0301 東京 رحلة \U0001F600")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(KestruneIntentCommand::printable(row.text), row.printed);
    }
}

}  // namespace
}  // namespace kestrune
