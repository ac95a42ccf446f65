// The start-up lines and version strings.
#include "app/AppVersion.hpp"
#include "app/KestruneAppShortcuts.hpp"
#include "app/StartupLog.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <string>

using namespace kestrune;
using namespace std::chrono_literals;

TEST(StartupLog, LinesCountFromTheFirstMilestoneWithThreeDecimals) {
    // Starting far from zero shows that offsets count from the first milestone and not from the
    // clock's own origin.
    StartupLog::TimePoint now{1000s};
    std::vector<std::string> lines;
    // Both callbacks capture by reference, so moving now forward between milestones is what the
    // log sees as passing time.
    StartupLog log([&] { return now; }, [&](std::string_view line) { lines.emplace_back(line); });

    log.milestone(startup_milestone::processStarted);
    now += 1500ms;
    log.milestone(startup_milestone::windowAppeared);
    // 1.5 s + 10.8456 s = 12.3456 s, printed as 12.346. The 400 us added next make it 12.3460 s,
    // hence the same text.
    now += 10845600us;
    log.milestone(startup_milestone::windowAppeared);
    now += 400us;  // rounds down to the same millisecond
    log.milestone(startup_milestone::permissionRefreshBegin);
    log.milestone(startup_milestone::permissionRefreshEnd);
    // Spelled out: scripts look for these exact texts, whatever the code calls them.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[Kestrune Startup] +0.000s KestruneIOSApp.init\n",
                         "[Kestrune Startup] +1.500s IOSContentView.onAppear\n",
                         "[Kestrune Startup] +12.346s IOSContentView.onAppear\n",
                         "[Kestrune Startup] +12.346s PhotoKit.permissionRefresh.begin\n",
                         "[Kestrune Startup] +12.346s PhotoKit.permissionRefresh.end\n",
                     }));

    // A tiny negative offset must not print as "-0.000". These results have no line break, while
    // the lines handed to the sink above end in one.
    EXPECT_EQ(StartupLog::formatLine(-0.0001, "x"), "[Kestrune Startup] +0.000s x");
    EXPECT_EQ(StartupLog::formatLine(3600.0005, "y"), "[Kestrune Startup] +3600.001s y");
}

// Qt takes the user's locale at start, and with it printf's decimal separator.
TEST(StartupLog, OffsetsKeepTheirDecimalPointUnderAGermanLocale) {
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    }
    // Recorded while the locale is active: without a decimal comma, the checks below would pass
    // without proving anything.
    const bool comma = std::string(std::localeconv()->decimal_point) == ",";
    const std::string line = StartupLog::formatLine(0.25, startup_milestone::windowAppeared);
    const std::string long_ = StartupLog::formatLine(1234.5678, "x");
    // The locale is restored before the first assertion, since a failed ASSERT leaves the test at
    // once and would pass the German locale on to later tests.
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(comma) << "de_DE.UTF-8 does not write decimals with a comma here";
    EXPECT_EQ(line, "[Kestrune Startup] +0.250s IOSContentView.onAppear");
    EXPECT_EQ(long_, "[Kestrune Startup] +1234.568s x");
}

TEST(StartupLog, TheProcessLogWritesLinesToStandardError) {
    ::testing::internal::CaptureStderr();
    logStartupMilestone(startup_milestone::windowAppeared);
    logStartupMilestone(startup_milestone::permissionRefreshEnd);
    const std::string output = ::testing::internal::GetCapturedStderr();
    // regex_match must cover the whole output, so extra text or a missing final line break fails.
    // The digits stay open because the offsets depend on real time.
    EXPECT_TRUE(std::regex_match(output, std::regex(R"(\[Kestrune Startup\] \+\d+\.\d{3}s IOSContentView\.onAppear
\[Kestrune Startup\] \+\d+\.\d{3}s PhotoKit\.permissionRefresh\.end
)"))) << output;
    // Nothing is checked about its effect; the call only has to return without throwing.
    KestruneAppShortcuts::updateAppShortcutParameters();
}

TEST(AppVersion, AnEmptySettingShowsAQuestionMark) {
    EXPECT_EQ(versionStringOrUnknown(""), "?");
    EXPECT_EQ(versionStringOrUnknown("417"), "417");
    // Needs at least two numeric parts joined by dots, so the question mark for an empty setting
    // would fail here.
    EXPECT_TRUE(std::regex_match(appShortVersionString(), std::regex(R"(\d+\.\d+(\.\d+)*)"))) << appShortVersionString();
    EXPECT_FALSE(appBuildVersionString().empty());
}
