/*
 * Checks how command-line arguments are sorted into file paths, passkey callbacks and refusals,
 * and which path lists and callbacks are accepted afterwards. resolveLaunchArguments does the
 * sorting against a working directory passed to it, so the results do not depend on where the
 * tests run. The two refusal functions return a text that is empty when the input is accepted, and
 * the tests compare just that emptiness. Nothing is shared between the tests, and the paths need
 * not exist.
 */
#include "app/ui/LaunchArguments.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(LaunchArguments, ArgumentsBecomeAbsoluteLocalPathsOrAreRefused) {
    struct Case {
        QString argument;
        QString path;  // empty: refused
    };
    const std::vector<Case> cases{
        {QStringLiteral("a.vessa"), QStringLiteral("/home/u/work/a.vessa")},
        {QStringLiteral("../b.vessa"), QStringLiteral("/home/u/b.vessa")},
        {QStringLiteral("/srv/c.vessa"), QStringLiteral("/srv/c.vessa")},
        {QStringLiteral("/srv/./x/../c.vessa"), QStringLiteral("/srv/c.vessa")},
        {QStringLiteral("file:///srv/with%20space.vessa"), QStringLiteral("/srv/with space.vessa")},
        // A colon alone does not make a URL: this is a file name in the working directory.
        {QStringLiteral("notes:draft.vessa"), QStringLiteral("/home/u/work/notes:draft.vessa")},
        {QStringLiteral("https://example.invalid/a.vessa"), {}},
        {QStringLiteral("smb://server/share/a.vessa"), {}},
        {QStringLiteral("file://otherhost/srv/a.vessa"), {}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        // Each argument is resolved alone, so it must land in exactly one of the two lists. Dot
        // segments are folded by text: "../b.vessa" from /home/u/work becomes /home/u/b.vessa.
        const LaunchTargets targets = resolveLaunchArguments({c.argument}, QStringLiteral("/home/u/work"));
        if (c.path.isEmpty()) {
            EXPECT_TRUE(targets.paths.isEmpty());
            EXPECT_EQ(targets.refused, QStringList{c.argument});
        } else {
            EXPECT_EQ(targets.paths, QStringList{c.path});
            EXPECT_TRUE(targets.refused.isEmpty());
        }
    }
}

TEST(LaunchArguments, AForwardedRequestHoldsOnlyAbsoluteLocalPaths) {
    struct Case {
        const char* name;
        QStringList paths;
        bool accepted;
    };
    // One bad entry refuses the whole list, as the relative path after a valid one shows. In the
    // last case each path is fine by itself and only their number is too high.
    const std::vector<Case> cases{
        {"absolute paths", {QStringLiteral("/a.vessa"), QStringLiteral("/srv/b c.vessa")}, true},
        {"empty list", {}, false},
        {"relative path", {QStringLiteral("/a.vessa"), QStringLiteral("b.vessa")}, false},
        {"URL", {QStringLiteral("https://example.invalid/a.vessa")}, false},
        {"file URL", {QStringLiteral("file:///a.vessa")}, false},
        {"NUL inside", {QStringLiteral("/a") + QChar(0) + QStringLiteral("b")}, false},
        {"overlong path", {QStringLiteral("/") + QString(5000, QLatin1Char('a'))}, false},
        {"too many paths", QStringList(5000, QStringLiteral("/a.vessa")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOfForwardedPaths(c.paths).isEmpty(), c.accepted);
    }
}

TEST(LaunchArguments, PasskeyCallbacksAreHandedOnAsWrittenAndNeverAsFiles) {
    // The escapes and shell characters must come through unchanged: decoding "%2B" would alter the
    // code.
    const QString callback = QStringLiteral("zorvane.kestrune:/auth/passkey?code=a%2Bb&state=s$(x);`y`");
    const QString oversized = QStringLiteral("zorvane.kestrune:/auth/passkey?code=") + QString(4096, QLatin1Char('c'));
    const LaunchTargets targets = resolveLaunchArguments(
        {callback, QStringLiteral("ZORVANE.KESTRUNE:/auth/passkey?code=x&state=y"), QStringLiteral("a.vessa"), oversized},
        QStringLiteral("/home/u/work"));
    // The scheme is matched without regard to case, yet the callback keeps the spelling it came
    // with.
    EXPECT_EQ(targets.passkeyCallbacks,
              (QStringList{callback, QStringLiteral("ZORVANE.KESTRUNE:/auth/passkey?code=x&state=y")}));
    EXPECT_EQ(targets.paths, QStringList{QStringLiteral("/home/u/work/a.vessa")});
    ASSERT_EQ(targets.refused.size(), 1);
    // The refusal is printed: it must not show the callback's code.
    EXPECT_FALSE(targets.refused[0].contains(QStringLiteral("ccc")));

    struct Case {
        const char* name;
        QString url;
        bool accepted;
    };
    // The limit is 4096 bytes, not characters. The scheme with its colon takes 17, so 4079 letters
    // fit exactly and 4080 make 4097. The accented case has only 2057 characters, but at two UTF-8
    // bytes for each of its 2040 letters it also reaches 4097.
    const std::vector<Case> cases{
        {"callback", callback, true},
        {"exactly 4 KiB", QStringLiteral("zorvane.kestrune:") + QString(4096 - 17, QLatin1Char('c')), true},
        {"one byte over", QStringLiteral("zorvane.kestrune:") + QString(4096 - 16, QLatin1Char('c')), false},
        {"two-byte characters over", QStringLiteral("zorvane.kestrune:") + QString(2040, QChar(0x00E9)), false},
        {"other scheme", QStringLiteral("https://share.kestrune.test/auth/passkey?code=a&state=b"), false},
        {"file path", QStringLiteral("/tmp/a.vessa"), false},
        {"empty", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOfPasskeyCallback(c.url).isEmpty(), c.accepted);
    }
}
