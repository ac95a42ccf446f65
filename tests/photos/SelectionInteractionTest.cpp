// Drag-to-select over a grid: the range the finger drags, which configuration changes a running
// range survives, when the grid hears that a range ended, which touches are taken, and the
// teardown when what the gesture stands on is gone.
#include "SelectionRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;
using kestrune::testing::SelectionRig;
using namespace std::chrono_literals;
using State = PhotoSelectionRecognizer::State;

namespace {

PhotoPoint operator+(PhotoPoint p, PhotoPoint d) { return {p.x + d.x, p.y + d.y}; }

}  // namespace

// Each row drives the recognizer with raw touches and checks the selection, the number of writes
// and the reports. The sideways move of 20 points starts the range while the finger is still on
// its first item.
TEST(SelectionInteractionTest, TheRangeFollowsTheFingerAndRestoresWhatItLeaves) {
    struct Case {
        std::string name;
        int items;
        std::set<int> initial;
        int from;
        // Window points after the first sideways move; a cell index or an explicit point.
        std::vector<std::function<PhotoPoint(const SelectionRig&)>> moves;
        std::set<int> expected;
        // The start writes the anchor once, and each later move that changes the range adds one
        // more. Moves that stay on the same item, or find no item, add nothing.
        std::size_t writes;
    };
    // The position is looked up when the move is played, since the rig it comes from does not
    // exist yet while the table is built.
    const auto at = [](int index) { return [index](const SelectionRig& rig) { return rig.cell(index); }; };
    const auto point = [](double x, double y) { return [=](const SelectionRig&) { return PhotoPoint{x, y}; }; };
    const std::vector<Case> cases = {
        {"sideways from an unselected item selects the run", 40, {}, 5, {at(7)}, {5, 6, 7}, 2},
        {"back past the anchor restores the items passed", 40, {6}, 5, {at(7), at(3)}, {3, 4, 5, 6}, 3},
        {"from a selected item the run is deselected", 40, {4, 5, 6, 9}, 5, {at(9)}, {4}, 2},
        {"down the rows covers every item between", 40, {}, 5, {at(14)}, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 2},
        {"moves within one item write nothing more", 40, {}, 5, {point(180, 150), point(190, 140)}, {5}, 1},
        {"above the grid counts as its top row", 40, {}, 5, {at(6), point(249, -50)}, {2, 3, 4, 5}, 3},
        {"past the last item of the last row counts as the last item", 14, {}, 5, {at(6), point(350, 390)},
         {5, 6, 7, 8, 9, 10, 11, 12, 13}, 3},
        {"below the last row leaves the range as it was", 14, {}, 5, {at(6), point(350, 500)}, {5, 6}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionRig rig(c.items);
        for (int i : c.initial) rig.selected.insert(rig.ids[static_cast<std::size_t>(i)]);
        rig.start();
        auto& recognizer = rig.coordinator.recognizer();
        const PhotoPoint origin = rig.cell(c.from);
        recognizer.touchesBegan({{1, origin, 0}});
        recognizer.touchesMoved({{1, origin + PhotoPoint{20, 0}, 0.01}});
        ASSERT_TRUE(rig.coordinator.rangeActive());
        double t = 0.02;
        // The time rises with each move, so the recognizer sees the touches in the order a finger
        // would produce them.
        for (const auto& move : c.moves) recognizer.touchesMoved({{1, move(rig), t += 0.01}});
        std::set<std::string> expected;
        for (int i : c.expected) expected.insert(rig.ids[static_cast<std::size_t>(i)]);
        EXPECT_EQ(rig.selected, expected);
        EXPECT_EQ(rig.writes.size(), c.writes);
        // The finger is lifted over the starting cell, often far from its last move. The unchanged
        // selection shows that the place of lifting does not extend the range.
        rig.lift(rig.cell(c.from));
        EXPECT_EQ(rig.selected, expected) << "lifting keeps what the range did";
        EXPECT_EQ(rig.reports, (std::vector<bool>{true, false}));
    }
}

// Moving the cells is tolerated as long as the item list, column count and cell width stay the
// same and selection stays enabled. Any of the other changes ends the range, but what it already
// selected is kept.
TEST(SelectionInteractionTest, ARunningRangeSurvivesOnlyUpdatesThatKeepItsItemsInPlace) {
    using Configuration = PhotoSelectionInteractionConfiguration;
    struct Case {
        std::string name;
        std::function<void(Configuration&)> change;
        bool survives;
    };
    // This collects the writes that go to the replaced callback. It outlives the table because the
    // callback refers to it, and it is cleared for each row.
    std::vector<PhotoRangeSelection::Change> laterWrites;
    const std::vector<Case> cases = {
        {"new spacing", [](Configuration& c) { c.spacing = 4; }, true},
        {"a new top band", [](Configuration& c) { c.topExclusion = 30; }, true},
        {"new leading cells", [](Configuration& c) { c.leadingPlaceholders = 2; }, true},
        {"new callbacks",
         [&](Configuration& c) {
             c.applySelection = [&](const PhotoRangeSelection::Change& change) { laterWrites.push_back(change); };
         },
         true},
        {"another column count", [](Configuration& c) { c.columns = 5; }, false},
        {"another cell width", [](Configuration& c) { c.cellWidth = 90; }, false},
        {"another item list", [](Configuration& c) { c.orderedIDs.push_back("extra"); }, false},
        {"selection mode off", [](Configuration& c) { c.enabled = false; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        laterWrites.clear();
        SelectionRig rig;
        rig.start();
        ASSERT_TRUE(rig.drag(rig.cell(5), rig.cell(7)));
        Configuration next = rig.configuration();
        c.change(next);
        // The ids are copied first, because the configuration is moved into the update and can no
        // longer be read afterwards.
        const std::vector<std::string> nextIDs = next.orderedIDs;
        rig.coordinator.update(std::move(next), rig.probe);

        EXPECT_EQ(rig.coordinator.rangeActive(), c.survives);
        EXPECT_EQ(rig.reports, std::vector<bool>{true}) << "nothing is reported during the update";
        // The new list is taken over whether or not the range survived, so the next range works on
        // current items.
        EXPECT_EQ(rig.coordinator.range().orderedIDs(), nextIDs);
        // Advancing by zero plays the next turn of the main loop. A deferred report is heard here,
        // and a surviving range must still report nothing new.
        rig.scheduler.advance(0ms);
        EXPECT_EQ(rig.selected, rig.named({5, 6, 7})) << "what the range did stays";
        if (c.survives) {
            EXPECT_EQ(rig.reports, std::vector<bool>{true});
            EXPECT_TRUE(rig.coordinator.range().anchor().has_value());
            // The two logs are added together because a write lands in the rig's log or in the
            // replaced callback's, depending on the row. The sum grows by one either way.
            const std::size_t before = rig.writes.size() + laterWrites.size();
            rig.coordinator.recognizer().touchesMoved({{1, rig.cell(12), 0.5}});
            EXPECT_EQ(rig.writes.size() + laterWrites.size(), before + 1) << "the finger keeps selecting";
            EXPECT_EQ(rig.coordinator.recognizer().state(), State::changed);
        } else {
            EXPECT_EQ(rig.reports, (std::vector<bool>{true, false})) << "the end is heard on the next turn";
            EXPECT_EQ(rig.coordinator.recognizer().state(), State::cancelled);
            EXPECT_FALSE(rig.clock.running);
            // The finger is still down after the cancel, so later moves of the same touch must be
            // ignored until it lifts.
            rig.coordinator.recognizer().touchesMoved({{1, rig.cell(12), 0.5}});
            EXPECT_EQ(rig.selected, rig.named({5, 6, 7})) << "the finger no longer selects";
        }
    }
}

// The causes differ in two ways: whether the end is reported inside the call or on the next turn,
// and whether a new range may start without another update. Lifting is the one cause here that
// leaves the interaction ready straight away.
TEST(SelectionInteractionTest, TheEndOfARangeIsHeardAtOnceOrOnTheNextTurnByItsCause) {
    struct Case {
        std::string name;
        std::function<void(SelectionRig&)> end;
        bool heardAtOnce;
        bool newRangeBeforeUpdate;
    };
    const std::vector<Case> cases = {
        {"the finger lifts", [](SelectionRig& rig) { rig.lift(rig.cell(7)); }, true, true},
        {"the window goes inactive", [](SelectionRig& rig) { rig.coordinator.cancelForResignActive(); }, true, false},
        {"the probe is detached", [](SelectionRig& rig) { rig.coordinator.detach(); }, false, false},
        {"the probe leaves its window",
         [](SelectionRig& rig) {
             // Losing the window has no effect by itself at this point; attaching again is what
             // makes the coordinator see it and end the range.
             rig.probe->inWindow = false;
             rig.coordinator.attach(rig.probe, rig.host);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionRig rig;
        rig.start();
        ASSERT_TRUE(rig.drag(rig.cell(5), rig.cell(7)));
        c.end(rig);
        // The range is already over in each row, even where its report is still waiting. Code that
        // needs the current state must ask the coordinator rather than count reports.
        EXPECT_FALSE(rig.coordinator.rangeActive());
        EXPECT_EQ(rig.reports.size(), c.heardAtOnce ? 2u : 1u);
        // For the causes heard at once, this also shows that no second end report was left in the
        // queue.
        rig.scheduler.advance(0ms);
        EXPECT_EQ(rig.reports, (std::vector<bool>{true, false}));
        EXPECT_EQ(rig.selected, rig.named({5, 6, 7}));
        EXPECT_FALSE(rig.clock.running);

        // The old finger is released before the next drag, so a refusal afterwards comes from the
        // interaction's own state and not from a touch that is still down.
        rig.coordinator.recognizer().touchesEnded({{1, rig.cell(7), 1}});
        EXPECT_EQ(rig.drag(rig.cell(20), rig.cell(22), 4, 2), c.newRangeBeforeUpdate);
        rig.lift(rig.cell(22), 1, 3);
        // This puts the window back for the last row, without which the following start could not
        // make the grid usable again.
        rig.probe->inWindow = true;
        rig.start();
        EXPECT_TRUE(rig.drag(rig.cell(16), rig.cell(18), 4, 4)) << "the next update takes ranges again";
    }
}

TEST(SelectionInteractionTest, AnEndStillWaitingIsHeardBeforeTheNextRangeStarts) {
    SelectionRig rig;
    rig.start();
    ASSERT_TRUE(rig.drag(rig.cell(5), rig.cell(7)));
    auto narrower = rig.configuration();
    narrower.columns = 5;
    // The changed column count ends the range and leaves its report waiting. The scheduler is
    // deliberately not advanced before the next drag, so the new range starts while that report is
    // still due.
    rig.coordinator.update(std::move(narrower), rig.probe);
    rig.coordinator.recognizer().touchesEnded({{1, rig.cell(7), 1}});
    rig.start();
    ASSERT_TRUE(rig.drag(rig.cell(20), rig.cell(22), 4, 2));
    EXPECT_EQ(rig.reports, (std::vector<bool>{true, false, true}));
    // The waiting step must be void once its report has been delivered early. If it still ran, the
    // grid would be told that no range is active while the second one is running.
    rig.scheduler.advance(0ms);
    EXPECT_EQ(rig.reports, (std::vector<bool>{true, false, true})) << "no late end follows the new start";
    EXPECT_TRUE(rig.coordinator.rangeActive());
}

TEST(SelectionInteractionTest, OnlyTouchesOnItemsInsideTheGridsVisibleAreaAreTaken) {
    // 13 items after two empty cells: four rows, the last one's final cell empty. The top 62
    // points are the top bar's, the bottom 40 the host's bottom inset.
    SelectionRig rig(13);
    auto configuration = rig.configuration();
    configuration.topExclusion = 62;
    configuration.leadingPlaceholders = 2;
    rig.host->bottom = 40;
    rig.host->content = 4000;
    rig.coordinator.update(configuration, rig.probe);
    rig.coordinator.attach(rig.probe, rig.host);

    // Rows without clamping describe where a gesture may start, and rows with it describe where a
    // running range may reach. At (249, 80) the finger is in the third slot; less two leading
    // cells, that is item 0. The last slot, at (349, 349), would be index 13, one past the final
    // item, so it clamps to 12.
    struct Case {
        std::string name;
        PhotoPoint point;
        bool clamped;
        std::optional<std::ptrdiff_t> item;
    };
    const std::vector<Case> cases = {
        {"an item below the top band", {249, 80}, false, 0},
        {"the same item inside the top band", {249, 30}, false, std::nullopt},
        {"an empty leading cell", {49, 80}, false, std::nullopt},
        {"the empty trailing cell", {349, 349}, false, std::nullopt},
        {"below the last row", {49, 450}, false, std::nullopt},
        {"in the bottom inset", {49, 580}, false, std::nullopt},
        {"right of the viewport", {405, 149}, false, std::nullopt},
        {"during a range, above the area counts as its top edge", {249, -40}, true, 0},
        {"during a range, an empty leading cell counts as the first item", {49, 80}, true, 0},
        {"during a range, the empty trailing cell counts as the last item", {349, 349}, true, 12},
        {"during a range, not a finite point", {std::nan(""), 100}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rig.coordinator.itemIndex(c.point, c.clamped), c.item);
        if (!c.clamped) {
            // A touch is accepted exactly where the unclamped lookup finds an item, so the two
            // answers must not drift apart.
            EXPECT_EQ(rig.coordinator.receivesTouch(c.point), c.item.has_value());
        }
    }

    // The touch begins inside the top band, so it is not followed at all, and moving it sideways
    // cannot start a range later.
    rig.coordinator.recognizer().touchesBegan({{1, {249, 30}, 0}});
    rig.coordinator.recognizer().touchesMoved({{1, {300, 30}, 0.1}});
    EXPECT_FALSE(rig.coordinator.recognizer().follows(1));
    EXPECT_FALSE(rig.coordinator.rangeActive()) << "a drag from the top band selects nothing";

    // Scrolled down by 250, the finger dragged below the visible grid selects up to the bottom
    // edge's row, not beyond it.
    SelectionRig big(200);
    big.host->bottom = 40;
    big.start();
    big.host->offset_ = 250;
    ASSERT_TRUE(big.drag(big.cell(13), big.cell(14)));
    big.coordinator.recognizer().touchesMoved({{1, {149, 700}, 0.5}});
    // With four columns, item 33 is the second cell of row 8. The finger's column is kept while
    // its height is held at the visible bottom edge, so the range ends there although 200 items
    // are listed.
    EXPECT_EQ(big.coordinator.range().interval(), (PhotoRangeSelection::Interval{13, 33}));

    SelectionRig off;
    auto disabled = off.configuration();
    disabled.enabled = false;
    // Being attached to a valid probe and host is not enough: with selection mode off, touches on
    // items are refused and the recognizer stays disabled.
    off.coordinator.update(disabled, off.probe);
    off.coordinator.attach(off.probe, off.host);
    EXPECT_FALSE(off.coordinator.receivesTouch(off.cell(5)));
    EXPECT_FALSE(off.coordinator.recognizer().enabled());

    SelectionRig empty(0);
    empty.start();
    EXPECT_FALSE(empty.coordinator.recognizer().enabled()) << "no items, nothing to recognize";
}

// Nothing announces these losses to the coordinator. It finds out on its next frame and must then
// leave no range, second finger, velocity or running clock behind.
TEST(SelectionInteractionTest, AFrameWithoutProbeWindowOrHostTearsTheGestureDown) {
    struct Case {
        std::string name;
        std::function<void(SelectionRig&)> lose;
    };
    const std::vector<Case> cases = {
        {"the probe is released", [](SelectionRig& rig) { rig.probe.reset(); }},
        {"the probe left its window", [](SelectionRig& rig) { rig.probe->inWindow = false; }},
        {"the host is released", [](SelectionRig& rig) { rig.host.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionRig rig;
        rig.start();
        ASSERT_TRUE(rig.drag(rig.cell(5), rig.cell(7)));
        // A second finger is put down while the first one holds the range, so the teardown has
        // secondary touch state to clear as well.
        rig.coordinator.recognizer().touchesBegan({{2, {200, 300}, 0.1}});
        ASSERT_TRUE(rig.coordinator.motion().secondaryActive);
        c.lose(rig);
        // The end is reported inside this frame call, without the scheduler being advanced. That
        // differs from detaching the probe, where the report waits for the next turn.
        rig.coordinator.advanceFrame({1.0, 1.016});

        EXPECT_FALSE(rig.coordinator.rangeActive());
        EXPECT_EQ(rig.reports, (std::vector<bool>{true, false})) << "heard at once";
        EXPECT_FALSE(rig.coordinator.recognizer().enabled());
        EXPECT_EQ(rig.coordinator.recognizer().state(), State::cancelled);
        const PhotoSelectionMotion& motion = rig.coordinator.motion();
        EXPECT_FALSE(motion.secondaryActive);
        EXPECT_FALSE(motion.secondaryY.has_value());
        EXPECT_EQ(motion.velocity, 0);
        EXPECT_EQ(motion.inertiaVelocity, 0);
        EXPECT_FALSE(rig.clock.running);
        EXPECT_EQ(rig.selected, rig.named({5, 6, 7}));
    }
}

TEST(SelectionInteractionTest, AGridMayAnswerAWriteOrAReportWithANewConfiguration) {
    // A grid's selection and flag are bound to its configuration, so each write and report can
    // come straight back as an update while the coordinator is still inside its call.
    SelectionRig rig;
    int updates = 0;
    // A named std::function is needed because the configuration's callbacks build the next
    // configuration by calling this same function again.
    std::function<PhotoSelectionInteractionConfiguration()> echoing = [&] {
        auto c = rig.configuration();
        // The original callbacks are copied out before the fields are overwritten, and the new
        // ones hold those copies by value. Calling through the field instead would make a callback
        // call itself, and the local copies are gone once the configuration is returned.
        const auto apply = c.applySelection;
        const auto report = c.onRangeActiveChanged;
        c.applySelection = [&, apply](const PhotoRangeSelection::Change& change) {
            apply(change);
            // This update replaces the very callback that is running. The coordinator therefore
            // has to stay valid across the call and continue the drag with the configuration it
            // was just given.
            rig.coordinator.update(echoing(), rig.probe);
            ++updates;
        };
        c.onRangeActiveChanged = [&, report](bool active) {
            report(active);
            rig.coordinator.update(echoing(), rig.probe);
            ++updates;
        };
        return c;
    };
    rig.coordinator.update(echoing(), rig.probe);
    rig.coordinator.attach(rig.probe, rig.host);
    ASSERT_TRUE(rig.drag(rig.cell(5), rig.cell(7)));
    rig.lift(rig.cell(7));
    EXPECT_EQ(rig.selected, rig.named({5, 6, 7}));
    EXPECT_EQ(rig.reports, (std::vector<bool>{true, false}));
    // Two writes and two reports each cause one update. An update that wrote or reported by itself
    // would push the count above four.
    EXPECT_EQ(updates, 4);
}

TEST(SelectionInteractionTest, AGridThatLeavesSelectionModeFromInsideAWriteEndsTheGesture) {
    SelectionRig rig;
    auto leaving = rig.configuration();
    const auto apply = leaving.applySelection;
    // The selection is changed first and the mode is left second, so the write counts even though
    // the gesture ends inside the same call.
    leaving.applySelection = [&, apply](const PhotoRangeSelection::Change& change) {
        apply(change);
        auto off = rig.configuration();
        off.enabled = false;
        rig.coordinator.update(off, rig.probe);
    };
    rig.coordinator.update(leaving, rig.probe);
    rig.coordinator.attach(rig.probe, rig.host);
    // The drag's first write already switches the mode off, so no range is left running when the
    // drag returns.
    EXPECT_FALSE(rig.drag(rig.cell(5), rig.cell(7)));
    auto& recognizer = rig.coordinator.recognizer();
    // A recognizer stopped before it has begun fails, whereas the ranges stopped in the tests
    // above were already under way and end as cancelled.
    EXPECT_EQ(recognizer.state(), State::failed) << "it had not begun yet";
    EXPECT_EQ(recognizer.session().phase, PhotoSelectionTouchSession::Phase::idle);
    EXPECT_FALSE(recognizer.follows(1));
    EXPECT_EQ(rig.selected, rig.named({5, 6})) << "the one write made before it left";
    rig.scheduler.advance(0ms);
    // The start is reported as well as the end, so a grid that follows the flag is not left with
    // an end it never saw begin.
    EXPECT_EQ(rig.reports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(rig.clock.running);

    // The same finger finishing its gesture must not revive the recognizer or change its state.
    rig.lift(rig.cell(7));
    EXPECT_EQ(recognizer.state(), State::failed) << "the rest of the gesture is not looked at";
    // Starting again supplies a configuration with selection enabled, which replaces the one that
    // switched it off. The earlier failure must not carry over into the new drag.
    rig.start();
    EXPECT_TRUE(rig.drag(rig.cell(9), rig.cell(11))) << "the next gesture starts afresh";
}
