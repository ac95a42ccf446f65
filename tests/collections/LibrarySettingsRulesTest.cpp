// The library settings' people rows without Qt: the toggle rule with its "Process People" choice,
// the saves one at a time with only the newest waiting change sent after, and what a failure puts
// back. Also where the recent grid's viewer opens from.
#include "collections/LibraryPeopleSettings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

using Values = LibraryPeopleSettings::Values;

ZorvaneLibraryPreferences preferences(bool enabled, std::optional<std::string> mode) {
    return {"capture", "all", enabled, std::move(mode)};
}

// The rows as shown: toggle, the value row, Index Now, the on-device note.
struct Shown {
    bool enabled;
    std::string processing;
    bool indexNow;
    bool localNote;
    bool operator==(const Shown&) const = default;
};
Shown shown(const LibraryPeopleSettings& settings) {
    return {settings.shown().enabled, settings.processingText(), settings.offersIndexNow(), settings.showsLocalNote()};
}

TEST(LibraryPeopleSettingsTest, TheToggleAsksForAModeOnlyWhileThereIsNone) {
    struct Row {
        const char* name;
        std::optional<ZorvaneLibraryPreferences> seed;
        bool toggleTo;
        bool asks;
        std::optional<Values> sent;
        Shown after;
    };
    const std::vector<Row> rows = {
        {"off, no mode: on asks", preferences(false, std::nullopt), true, true, std::nullopt,
         {false, "On This Computer", false, false}},
        {"off, local: on sends local", preferences(false, "local"), true, false, Values{true, "local"},
         {true, "On This Computer", false, true}},
        {"on, cloud: off sends the mode too", preferences(true, "cloud"), false, false, Values{false, "cloud"},
         {false, "Cloud (this server)", false, false}},
        {"on, no mode: off sends no mode", preferences(true, std::nullopt), false, false, Values{false, std::nullopt},
         {false, "On This Computer", false, false}},
        {"off, cloud: on sends cloud", preferences(false, "cloud"), true, false, Values{true, "cloud"},
         {true, "Cloud (this server)", true, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LibraryPeopleSettings settings(row.seed);
        EXPECT_EQ(settings.setEnabled(row.toggleTo), row.sent);
        EXPECT_EQ(settings.askingMode(), row.asks);
        EXPECT_EQ(shown(settings), row.after);
    }

    // Enabled with no mode shows "On This Computer" without Index Now or the note.
    LibraryPeopleSettings unset(preferences(true, std::nullopt));
    EXPECT_EQ(shown(unset), (Shown{true, "On This Computer", false, false}));
    // No preferences: nothing offered, all off.
    LibraryPeopleSettings none(std::nullopt);
    EXPECT_FALSE(none.hasPreferences());
    EXPECT_FALSE(none.shown().enabled);
}

TEST(LibraryPeopleSettingsTest, TheChoiceSendsCloudOrLeavesTheToggleOff) {
    LibraryPeopleSettings cancelled(preferences(false, std::nullopt));
    cancelled.setEnabled(true);
    cancelled.cancelChoice();
    EXPECT_FALSE(cancelled.askingMode());
    EXPECT_FALSE(cancelled.shown().enabled);
    EXPECT_FALSE(cancelled.saving());

    LibraryPeopleSettings chosen(preferences(false, std::nullopt));
    chosen.setEnabled(true);
    EXPECT_EQ(chosen.chooseCloud(), (Values{true, "cloud"}));
    EXPECT_FALSE(chosen.askingMode());
    EXPECT_TRUE(chosen.offersIndexNow());
    // Once a mode is set the toggle no longer asks: off and on again save directly.
    EXPECT_EQ(chosen.saveEnded(true), std::nullopt);
    EXPECT_EQ(chosen.setEnabled(false), (Values{false, "cloud"}));
    chosen.saveEnded(true);
    EXPECT_EQ(chosen.setEnabled(true), (Values{true, "cloud"}));
    EXPECT_FALSE(chosen.askingMode());
}

TEST(LibraryPeopleSettingsTest, OneSaveAtATimeAndOnlyTheNewestChangeAfterIt) {
    LibraryPeopleSettings settings(preferences(true, "cloud"));
    EXPECT_EQ(settings.setEnabled(false), (Values{false, "cloud"}));
    // Two more changes while it runs: nothing goes, the toggle shows the last.
    EXPECT_EQ(settings.setEnabled(true), std::nullopt);
    EXPECT_EQ(settings.setEnabled(false), std::nullopt);
    EXPECT_FALSE(settings.shown().enabled);
    EXPECT_TRUE(settings.saving());
    // The first ends: the newest goes, once.
    EXPECT_EQ(settings.saveEnded(true), (Values{false, "cloud"}));
    EXPECT_EQ(settings.saveEnded(true), std::nullopt);
    EXPECT_FALSE(settings.saving());
    // Nothing runs any more: an end reported twice changes nothing.
    EXPECT_EQ(settings.saveEnded(false, "late"), std::nullopt);
    EXPECT_FALSE(settings.error());
}

TEST(LibraryPeopleSettingsTest, AFailurePutsBackWhatTheServerLastTookAndSaysWhy) {
    // A failure alone: the seed comes back, with the text.
    LibraryPeopleSettings settings(preferences(false, std::nullopt));
    settings.setEnabled(true);
    settings.chooseCloud();
    EXPECT_EQ(settings.saveEnded(false, "Server error (500)."), std::nullopt);
    EXPECT_EQ(settings.shown(), (Values{false, std::nullopt}));
    EXPECT_EQ(settings.error(), "Server error (500).");
    // The next change clears the text (asking how is none yet); its success becomes what the
    // server took.
    settings.setEnabled(true);
    EXPECT_TRUE(settings.error());
    EXPECT_EQ(settings.chooseCloud(), (Values{true, "cloud"}));
    EXPECT_FALSE(settings.error());
    settings.saveEnded(true);
    EXPECT_EQ(settings.setEnabled(false), (Values{false, "cloud"}));
    settings.saveEnded(false, "Offline.");
    EXPECT_EQ(settings.shown(), (Values{true, "cloud"}));

    // A failure with a newer change waiting: the newer one still goes, and the failure's text
    // stays until it ends; its success clears it.
    LibraryPeopleSettings queued(preferences(true, "cloud"));
    queued.setEnabled(false);
    queued.setEnabled(true);
    EXPECT_EQ(queued.saveEnded(false, "Offline."), (Values{true, "cloud"}));
    EXPECT_EQ(queued.error(), "Offline.");
    EXPECT_TRUE(queued.shown().enabled);
    queued.saveEnded(true);
    EXPECT_FALSE(queued.error());
    EXPECT_TRUE(queued.shown().enabled);

    // A cancelled save shows no text, and puts back what the server took.
    LibraryPeopleSettings cancelled(preferences(true, "local"));
    cancelled.setEnabled(false);
    cancelled.saveEnded(false);
    EXPECT_FALSE(cancelled.error());
    EXPECT_TRUE(cancelled.shown().enabled);
}

}  // namespace
