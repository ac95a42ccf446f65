// The touch recognizer of drag-to-select: how the first finger's movement is classified, the
// recognizer's state and phase through each kind of gesture, and its touch identifiers.
#include "SelectionRig.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kestrune;
using kestrune::testing::SelectionRig;
using Recognizer = PhotoSelectionRecognizer;
using State = Recognizer::State;
using Phase = PhotoSelectionTouchSession::Phase;

// The cases bracket the thresholds of the decision. Sideways travel of 10 selects and 9.9 waits,
// so the start distance is inclusive. Short diagonals need a clear lead: 12 against 10, a ratio of
// 1.2, selects, while 11 against 10 and 20 against 17, about 1.18, stay undecided. By 24 points
// the larger axis decides alone: (25, 24) selects, (24, 25) scrolls, and the tie (24, 24) goes to
// scrolling. Negative moves show that only magnitudes count.
TEST(SelectionRecognizerTest, TheFirstFingersMovementDecidesBetweenSelectingAndScrolling) {
    enum Outcome { undecided, selection, scroll };
    struct Case {
        double dx, dy;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {9.9, 0, undecided},   {0, -9.9, undecided},  {12, 10, selection}, {-12, 10, selection},
        {11, 10, undecided},   {20, 17, undecided},   {24, 24, scroll},    {25, 24, selection},
        {-25, -24, selection}, {24, 25, scroll},      {3, 10, scroll},     {0, -12, scroll},
        {10, 0, selection},    {0, 10, scroll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("moved (" + std::to_string(c.dx) + ", " + std::to_string(c.dy) + ")");
        // Each case needs its own rig, because a recognizer that has decided or failed would carry
        // that into the next row.
        SelectionRig rig;
        rig.start();
        Recognizer& recognizer = rig.coordinator.recognizer();
        const PhotoPoint origin = rig.cell(5);
        recognizer.touchesBegan({{1, origin, 0}});
        // One move carries the whole displacement, so the outcome depends on the distance from the
        // touch-down point and not on a series of small steps.
        recognizer.touchesMoved({{1, {origin.x + c.dx, origin.y + c.dy}, 0.05}});
        switch (c.outcome) {
        case undecided:
            EXPECT_EQ(recognizer.state(), State::possible);
            EXPECT_EQ(recognizer.session().phase, Phase::pending);
            EXPECT_TRUE(rig.reports.empty());
            break;
        case selection:
            EXPECT_EQ(recognizer.state(), State::changed) << "began, then changed in the same event";
            EXPECT_EQ(recognizer.session().phase, Phase::selecting);
            // Item 5 covers 100 to 198 on both axes and the finger starts at 149, so even the
            // longest selecting move, (25, 24) to (174, 173), stays in its cell. Only the item
            // where the touch began may be selected.
            EXPECT_EQ(rig.selected, rig.named({5}));
            EXPECT_EQ(rig.reports, std::vector<bool>{true});
            break;
        case scroll:
            EXPECT_EQ(recognizer.state(), State::failed);
            EXPECT_FALSE(recognizer.follows(1)) << "the scrolling view has the finger now";
            EXPECT_TRUE(rig.reports.empty());
            // Measured from the origin this move is (60, 0), which would select if the recognizer
            // judged the finger again after failing.
            recognizer.touchesMoved({{1, {origin.x + 60, origin.y}, 0.1}});
            EXPECT_TRUE(rig.selected.empty()) << "a later sideways move stays a scroll";
            break;
        }
    }
}

// Each event lists the state and phase expected right after it, so a wrong intermediate step shows
// up even when the gesture ends correctly. A gesture that has not begun can only fail, even when
// it is cancelled; one that has begun finishes as ended or cancelled.
TEST(SelectionRecognizerTest, EachKindOfGestureGoesThroughItsStates) {
    struct Event {
        enum Kind { down, move, up, cancel } kind;
        std::vector<int> keys;
        PhotoPoint at;  // every key's point; later keys are spread 50 points apart
        State state;
        Phase phase;
    };
    const PhotoPoint home{149, 149};  // item 5
    // Fifty points straight to the right of home, enough to decide for selection in one move.
    const PhotoPoint side{199, 149};
    // Item 7's cell, two columns to the right of home, so the range becomes 5, 6 and 7.
    const PhotoPoint far{349, 149};
    const PhotoPoint low{149, 400};
    struct Case {
        std::string name;
        std::vector<Event> events;
        std::vector<bool> reports;
        std::function<void(const SelectionRig&)> check;
    };
    using E = Event;
    // The offsets identify the finger that scrolled: the second one moves from y 300 to 250,
    // giving 50, while the third one's 400 points would add far more if it were followed. In the
    // draining case the second finger alone keeps the gesture open after the owner lifts, and its
    // 20 points still reach the host.
    const std::vector<Case> cases = {
        {"a tap fails when the finger lifts",
         {{E::down, {1}, home, State::possible, Phase::pending}, {E::up, {1}, home, State::failed, Phase::idle}},
         {},
         [](const SelectionRig& rig) { EXPECT_TRUE(rig.selected.empty()); }},
        {"two fingers at once fail", {{E::down, {1, 2}, home, State::failed, Phase::idle}}, {}, nullptr},
        {"a second finger before a decision fails",
         {{E::down, {1}, home, State::possible, Phase::pending}, {E::down, {2}, low, State::failed, Phase::idle}},
         {},
         nullptr},
        {"a selection ends when its finger lifts",
         {{E::down, {1}, home, State::possible, Phase::pending},
          {E::move, {1}, side, State::changed, Phase::selecting},
          {E::move, {1}, far, State::changed, Phase::selecting},
          {E::up, {1}, far, State::ended, Phase::idle}},
         {true, false},
         [](const SelectionRig& rig) { EXPECT_EQ(rig.selected, rig.named({5, 6, 7})); }},
        {"a second finger scrolls beside the selection; a third is ignored",
         {{E::down, {1}, home, State::possible, Phase::pending},
          {E::move, {1}, side, State::changed, Phase::selecting},
          {E::down, {2}, {200, 300}, State::changed, Phase::selecting},
          {E::down, {3}, {200, 500}, State::changed, Phase::selecting},
          {E::move, {2}, {200, 250}, State::changed, Phase::selecting},
          {E::move, {3}, {200, 100}, State::changed, Phase::selecting},
          {E::up, {2}, {200, 250}, State::changed, Phase::selecting},
          {E::up, {3, 1}, side, State::ended, Phase::idle}},
         {true, false},
         [](const SelectionRig& rig) { EXPECT_EQ(rig.host->offset_, 50) << "only the second finger scrolled"; }},
        {"the owner lifting beside the second finger drains",
         {{E::down, {1}, home, State::possible, Phase::pending},
          {E::move, {1}, side, State::changed, Phase::selecting},
          {E::down, {2}, {200, 300}, State::changed, Phase::selecting},
          {E::up, {1}, side, State::changed, Phase::draining},
          {E::move, {2}, {200, 280}, State::changed, Phase::draining},
          {E::up, {2}, {200, 280}, State::ended, Phase::idle}},
         {true, false},
         [](const SelectionRig& rig) { EXPECT_EQ(rig.host->offset_, 20) << "draining still scrolls"; }},
        {"cancelled after it began",
         {{E::down, {1}, home, State::possible, Phase::pending},
          {E::move, {1}, side, State::changed, Phase::selecting},
          {E::cancel, {1}, side, State::cancelled, Phase::idle}},
         {true, false},
         [](const SelectionRig& rig) { EXPECT_FALSE(rig.clock.running); }},
        {"cancelled before it began", {{E::down, {1}, home, State::possible, Phase::pending}, {E::cancel, {1}, home, State::failed, Phase::idle}},
         {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionRig rig;
        rig.start();
        Recognizer& recognizer = rig.coordinator.recognizer();
        double t = 0;
        for (const Event& e : c.events) {
            std::vector<Recognizer::Touch> touches;
            for (std::size_t i = 0; i < e.keys.size(); ++i) {
                // The time grows by 0.01 with every touch, also within one event, so no two
                // samples of a gesture share a timestamp. Two keys at home land at x 149 and 199.
                touches.push_back({e.keys[i], {e.at.x + 50.0 * double(i), e.at.y}, t += 0.01});
            }
            switch (e.kind) {
            case E::down: recognizer.touchesBegan(touches); break;
            case E::move: recognizer.touchesMoved(touches); break;
            case E::up: recognizer.touchesEnded(touches); break;
            case E::cancel: recognizer.touchesCancelled(touches); break;
            }
            EXPECT_EQ(recognizer.state(), e.state);
            EXPECT_EQ(recognizer.session().phase, e.phase);
        }
        // The full list is compared, so a gesture that never selected must report nothing, and one
        // that did must report true once and then false once.
        EXPECT_EQ(rig.reports, c.reports);
        // Cases given nullptr hold an empty function, and calling that would throw.
        if (c.check) c.check(rig);
    }
}

TEST(SelectionRecognizerTest, ARangeTheGridRefusesFailsTheGesture) {
    // A list that repeats an id has no single place for it.
    SelectionRig rig;
    // The configuration holds its own copy of the ids, so "p5" now stands at positions 5 and 9
    // while the rig's list stays unchanged. The rig's start() would build a fresh configuration
    // without the repeat, hence the separate update and attach below.
    auto repeated = rig.configuration();
    repeated.orderedIDs[9] = repeated.orderedIDs[5];
    rig.coordinator.update(repeated, rig.probe);
    rig.coordinator.attach(rig.probe, rig.host);
    EXPECT_FALSE(rig.drag(rig.cell(5), rig.cell(7)));
    EXPECT_EQ(rig.coordinator.recognizer().state(), State::failed);
    EXPECT_TRUE(rig.selected.empty());
    // A refused range must leave no trace: no item selected, and no true report that would need a
    // matching false.
    EXPECT_TRUE(rig.reports.empty());

    SelectionRig orphan;
    orphan.start();
    // The sink is removed only after a normal start, so the same drag that selects on an intact
    // rig isolates the missing sink as the cause.
    orphan.coordinator.recognizer().setSink(nullptr);
    EXPECT_FALSE(orphan.drag(orphan.cell(5), orphan.cell(7)));
    EXPECT_EQ(orphan.coordinator.recognizer().state(), State::failed) << "without its interaction nothing selects";
}

TEST(SelectionRecognizerTest, IdentifiersRunFromOneInEachGestureAndAFinishedGestureIgnoresItsRest) {
    SelectionRig rig;
    rig.start();
    Recognizer& recognizer = rig.coordinator.recognizer();
    recognizer.touchesBegan({{70, rig.cell(5), 0.2}, {90, rig.cell(6), 0.1}});
    EXPECT_EQ(recognizer.state(), State::failed);
    // Both fingers have to lift here, since a failed gesture holds on until its last finger is up
    // and would swallow the next touch.
    recognizer.touchesEnded({{70, rig.cell(5), 0.3}, {90, rig.cell(6), 0.3}});

    recognizer.touchesBegan({{90, rig.cell(5), 1}});
    EXPECT_EQ(recognizer.state(), State::possible) << "a new gesture starts once every finger is up";
    // Key 90 was also part of the failed gesture, yet it gets 1 here: the number follows the order
    // of arrival within the gesture, not the key.
    EXPECT_EQ(recognizer.identifier(90), 1);
    recognizer.touchesMoved({{90, rig.cell(6), 1.1}});
    recognizer.touchesBegan({{41, {200, 300}, 1.2}});
    EXPECT_EQ(recognizer.identifier(41), 2);
    // Owner and second finger lift in one event, so the gesture ends at once with no finger left
    // to drain.
    recognizer.touchesEnded({{90, rig.cell(6), 1.3}, {41, {200, 300}, 1.3}});
    EXPECT_EQ(recognizer.state(), State::ended);

    // A scroll decided while a finger stays down: the rest of its fingers are the scrolling view's.
    recognizer.touchesBegan({{41, rig.cell(5), 2}});
    EXPECT_EQ(recognizer.identifier(41), 1) << "identifiers restart with the gesture";
    // From (149, 149) this is 51 points straight down, which decides for scrolling while key 41
    // stays on the screen.
    recognizer.touchesMoved({{41, {149, 200}, 2.1}});
    EXPECT_EQ(recognizer.state(), State::failed);
    recognizer.touchesBegan({{42, rig.cell(6), 2.2}});
    // A 100-point sideways move that would select in a fresh gesture; with key 41 still down it
    // belongs to the failed one.
    recognizer.touchesMoved({{42, rig.cell(7), 2.3}});
    EXPECT_FALSE(recognizer.follows(42));
    EXPECT_EQ(recognizer.state(), State::failed);
    EXPECT_EQ(rig.selected, rig.named({5, 6})) << "only the earlier selection";
    recognizer.touchesEnded({{41, {149, 200}, 2.4}, {42, rig.cell(7), 2.4}});

    // Key 42 was ignored a moment ago; with all fingers lifted in between, the same key opens a
    // new gesture and is followed again.
    recognizer.touchesBegan({{42, rig.cell(6), 3}});
    EXPECT_TRUE(recognizer.follows(42));
    EXPECT_EQ(recognizer.session().phase, Phase::pending);
}
