// The fingers of a selection gesture: which touch owns it, which one scrolls beside it, and when
// the session drains and resets.
#include "photos/PhotoSelectionTouchSession.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;
using Session = PhotoSelectionTouchSession;
using Phase = Session::Phase;

namespace {

// Replays short finger sequences against a new session and compares the state they end in. Each
// row of the table pairs a list of events, built by `down`, `up` and `decide`, with an expected
// session built by `state`. The loop feeds the events in order to `touchesBegan`, `touchesEnded`
// or straight into the phase, and looks at the session only after the last one, so a state in the
// middle of a sequence needs a row of its own.
struct Event {
    enum Kind { began, ended, decided } kind;
    std::vector<int> ids;
    Phase phase = Phase::idle;  // for `decided`: what the interaction chose
};
Event down(std::vector<int> ids) { return {Event::began, std::move(ids)}; }
Event up(std::vector<int> ids) { return {Event::ended, std::move(ids)}; }
// The ids stay empty because the replay reads only the phase for this kind.
Event decide(Phase phase) { return {Event::decided, {}, phase}; }

// Sets the four fields the test compares. `active` is a set, so the order in which fingers landed
// plays no part in the comparison.
Session state(Phase phase, std::optional<int> owner, std::optional<int> secondary, std::set<int> active) {
    Session s;
    s.phase = phase;
    s.ownerID = owner;
    s.secondaryID = secondary;
    s.active = std::move(active);
    return s;
}

}  // namespace

TEST(SelectionTouchSessionTest, EventSequencesLeadToTheirState) {
    const auto none = std::nullopt;
    struct Case {
        std::string name;
        std::vector<Event> events;
        Session expected;
    };
    // The longest row, a touch while draining: 1 owns, 2 becomes the secondary and 3 is merely
    // active. Lifting 1 clears the owner and drains with 2 still secondary. Lifting 2 empties that
    // place without promoting 3, and 4 then lands and takes it, which leaves {3, 4} active. A
    // reset is expected only where the last finger is gone.
    const std::vector<Case> cases = {
        {"one touch becomes the owner", {down({4})}, state(Phase::pending, 4, none, {4})},
        {"an empty event changes nothing", {down({4}), down({}), up({})}, state(Phase::pending, 4, none, {4})},
        {"two touches in one event scroll without an owner", {down({1, 2})}, state(Phase::scrolling, none, none, {1, 2})},
        {"both lifting again resets", {down({1, 2}), up({1, 2})}, Session{}},
        {"a second finger while pending scrolls", {down({1}), down({2})}, state(Phase::scrolling, 1, none, {1, 2})},
        {"a second finger while selecting is the secondary", {down({1}), decide(Phase::selecting), down({2})},
         state(Phase::selecting, 1, 2, {1, 2})},
        {"a third finger does not replace the secondary",
         {down({1}), decide(Phase::selecting), down({2}), down({3})}, state(Phase::selecting, 1, 2, {1, 2, 3})},
        {"the first new touch other than the owner is taken", {down({1}), decide(Phase::selecting), down({1, 5, 6})},
         state(Phase::selecting, 1, 5, {1, 5, 6})},
        {"a list repeating the owner records no secondary", {down({1}), decide(Phase::selecting), down({1})},
         state(Phase::selecting, 1, none, {1})},
        {"the owner lifting beside the secondary drains",
         {down({1}), decide(Phase::selecting), down({2}), up({1})}, state(Phase::draining, none, 2, {2})},
        {"the secondary lifting after the owner resets",
         {down({1}), decide(Phase::selecting), down({2}), up({1}), up({2})}, Session{}},
        {"the secondary lifting first keeps the range",
         {down({1}), decide(Phase::selecting), down({2}), up({2})}, state(Phase::selecting, 1, none, {1})},
        {"a touch while draining becomes the secondary",
         {down({1}), decide(Phase::selecting), down({2}), down({3}), up({1}), up({2}), down({4})},
         state(Phase::draining, none, 4, {3, 4})},
        {"the owner lifting while others scroll drains", {down({1}), down({2}), up({1})},
         state(Phase::draining, none, none, {2})},
        {"a decided scroll ignores more fingers", {down({1}), decide(Phase::scrolling), down({2})},
         state(Phase::scrolling, 1, none, {1, 2})},
        {"lifting a touch never seen leaves the session idle", {up({3})}, Session{}},
        {"the owner lifting alone resets", {down({1}), decide(Phase::selecting), up({1})}, Session{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One session per row, so no finger or phase carries over from the row before.
        Session session;
        for (const Event& e : c.events) {
            switch (e.kind) {
            case Event::began: session.touchesBegan(e.ids); break;
            case Event::ended: session.touchesEnded(e.ids); break;
            // Writes the phase alone: owner, secondary and active fingers keep what the earlier
            // touches gave them.
            case Event::decided: session.phase = e.phase; break;
            }
        }
        // These do not stop at a mismatch, so a failing row shows each field that differs and the
        // rows after it still run.
        EXPECT_EQ(session.phase, c.expected.phase);
        EXPECT_EQ(session.ownerID, c.expected.ownerID);
        EXPECT_EQ(session.secondaryID, c.expected.secondaryID);
        EXPECT_EQ(session.active, c.expected.active);
    }
}
