// The viewer's presenter headless: its queue, session, reveals and frame store, each row from a
// fresh presenter on a hand-driven clock, checked by what its observers heard in order.
#include "viewer/ImmersivePresenter.hpp"

#include "platform/crypto/Uuid.hpp"
#include "support/ManualStepScheduler.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;
using kestrune::testing::ManualStepScheduler;

namespace {

using Reveal = ImmersivePresenter::Reveal;
using Log = std::vector<std::string>;

ZorvaneShareItem item(const std::string& id) {
    ZorvaneShareItem made;
    made.id = id;
    made.kind = "file";
    return made;
}

std::vector<ZorvaneShareItem> items(const std::vector<std::string>& ids) {
    std::vector<ZorvaneShareItem> made;
    for (const auto& id : ids) made.push_back(item(id));
    return made;
}

// A presenter whose observers write what they hear to `log`, and the actions its sessions hand it.
struct Stage {
    // The callbacks capture this stage, so a stage must stay where it was built; a moved one would
    // still have them writing to the old object. Rows therefore receive it by reference. All four
    // kinds of notification go into one log, which makes their relative order testable.
    Stage() {
        presenter = std::make_unique<ImmersivePresenter>(steps);
        presenter->setObserver({[this] { log.push_back("session"); }, [this] { log.push_back("transitions"); },
                                [this] { log.push_back("reveal"); }});
        presenter->frameStore().setChangeObserver([this] { log.push_back("frames"); });
    }

    // Opens on `id` of a, b, c in `scope`, from the stored frame or a fallback of 78 points.
    void open(const std::string& id, const std::string& scope = "photos", bool fromRestoration = false) {
        // The scope is passed a second time as the restoration key, which is why the first row
        // finds "photos" in both fields of the session.
        presenter->open(id, items({"a", "b", "c"}), scope, scope, fromRestoration,
                        [this] {
                            // Counting the calls shows whether the presenter asked for a fallback
                            // at all, which the resulting rectangle alone could not prove.
                            ++fallbacksAsked;
                            return fallback;
                        },
                        [this](const ZorvaneShareItem& deleted) { deletedIDs.push_back(deleted.id); },
                        [this] { ++returnsStarted; });
    }
    // Needs a queued transition, since back() on an empty vector is undefined. Checks that cannot
    // be sure of one assert the queue's size first.
    const ImmersiveTransitionRequest& last() const { return presenter->transitions().back(); }
    // Returns a copy, so the id stays valid while the call it is passed to changes or removes the
    // queue entry it came from.
    std::string lastID() const { return last().id; }

    // Declared before the presenter, so it is built first and destroyed last; the presenter works
    // on this scheduler for its whole life. Time moves only when a row advances it.
    ManualStepScheduler steps;
    // Held by pointer so that a row can destroy the presenter while the scheduler and the log live
    // on.
    std::unique_ptr<ImmersivePresenter> presenter;
    Log log;
    PhotoRect fallback{156, 383, 78, 78};
    int fallbacksAsked = 0;
    int returnsStarted = 0;
    std::vector<std::string> deletedIDs;
};

struct Row {
    std::string name;
    // What stands before; its notifications are not counted.
    std::function<void(Stage&)> arrange;
    std::function<void(Stage&)> act;
    // Compared as a whole with the log of the act step: order and repeats count, and an empty list
    // demands silence.
    Log heard;
    // Runs after the log has been compared, so it may drive the presenter further without
    // disturbing what was heard.
    std::function<void(Stage&)> check;
};

}  // namespace

TEST(ImmersivePresenterTest, FollowsItsQueueSessionRevealsAndFrames) {
    const auto nothing = [](Stage&) {};
    const std::vector<Row> rows = {
        {"the first open: session, queue, then the frames start publishing",
         nothing,
         [](Stage& s) { s.open("b"); },
         {"session", "transitions", "frames"},
         [](Stage& s) {
             const auto& p = *s.presenter;
             // A failed ASSERT leaves just this lambda, which is enough to protect the last()
             // calls below it; the loop still goes on to the next row.
             ASSERT_EQ(p.transitions().size(), 1u);
             EXPECT_TRUE(Uuid::fromString(s.last().id).has_value());
             EXPECT_EQ(s.last().itemID, "b");
             // The count starts at 0 and is raised by an accepted open, so the first transition
             // carries 1.
             EXPECT_EQ(s.last().creationOrder, 1);
             EXPECT_FALSE(s.last().isReturning);
             EXPECT_EQ(s.last().openingSourceRect, s.fallback);
             ASSERT_TRUE(p.session());
             EXPECT_EQ(p.session()->scope, "photos");
             EXPECT_EQ(p.session()->restorationKey, "photos");
             EXPECT_EQ(p.session()->items.size(), 3u);
             // Filling the empty queue switches publishing on and notifies the frame observers
             // once, although no frame changed. That is the third word heard.
             EXPECT_TRUE(p.frameStore().publishesChanges());
             // With one argument the question is whether a grid's scope is being presented; with
             // two, whether this very item of that scope is the one shown.
             EXPECT_TRUE(p.isPresenting("photos"));
             EXPECT_FALSE(p.isPresenting("recent"));
             EXPECT_TRUE(p.isPresenting("b", "photos"));
             EXPECT_FALSE(p.isPresenting("a", "photos"));
             EXPECT_EQ(p.lastTransitionID(), s.last().id);
             EXPECT_EQ(p.lastOpeningItemID(), "b");
         }},
        {"an open while a viewer opens, of any scope, changes nothing",
         [](Stage& s) { s.open("a"); },
         [](Stage& s) {
             // One attempt in the same scope and one in another: what blocks them is the
             // transition already queued, not a matching scope.
             s.open("b");
             s.open("c", "recent");
         },
         {},
         [](Stage& s) {
             ASSERT_EQ(s.presenter->transitions().size(), 1u);
             EXPECT_EQ(s.last().itemID, "a");
             // A refused open spends no creation number, so the count still equals that of the one
             // accepted open.
             EXPECT_EQ(s.presenter->creationOrder(), 1);
             EXPECT_EQ(s.presenter->session()->scope, "photos");
         }},
        {"an open while a viewer returns changes nothing",
         [](Stage& s) {
             s.open("a");
             // A returning transition stays in the queue until it is finished, and until then it
             // blocks a new open just as an opening one does.
             s.presenter->beginReturn(s.lastID(), "a");
         },
         [](Stage& s) { s.open("b"); },
         {},
         [](Stage& s) {
             ASSERT_EQ(s.presenter->transitions().size(), 1u);
             EXPECT_TRUE(s.last().isReturning);
             EXPECT_EQ(s.presenter->creationOrder(), 1);
         }},
        {"an open for an item not among the items changes nothing",
         nothing,
         [](Stage& s) { s.open("z"); },
         {},
         [](Stage& s) {
             // The item is looked up before anything is touched: no session, no creation number
             // and no call for the fallback rectangle.
             EXPECT_TRUE(s.presenter->transitions().empty());
             EXPECT_FALSE(s.presenter->session());
             EXPECT_EQ(s.presenter->creationOrder(), 0);
             EXPECT_EQ(s.fallbacksAsked, 0);
         }},
        {"a stored frame 1 point wide counts as none: the fallback is asked",
         [](Stage& s) { s.presenter->frameStore().update("photos", "b", PhotoRect{10, 10, 1, 80}); },
         [](Stage& s) { s.open("b"); },
         {"session", "transitions", "frames"},
         [](Stage& s) {
             // The height of 80 does not help, because both sides must be large enough. A side of
             // 1 is rejected here, while the next row accepts 1.5 by 1.5.
             EXPECT_EQ(s.last().openingSourceRect, s.fallback);
             EXPECT_EQ(s.fallbacksAsked, 1);
         }},
        {"a usable stored frame wins and the fallback is never asked",
         [](Stage& s) {
             s.presenter->frameStore().update("photos", "b", PhotoRect{10, 10, 1.5, 1.5});
             // The same item id in another scope. Its larger frame must not be picked, since
             // frames are looked up by scope and id together.
             s.presenter->frameStore().update("recent", "b", PhotoRect{0, 0, 90, 90});
         },
         [](Stage& s) { s.open("b"); },
         {"session", "transitions", "frames"},
         [](Stage& s) {
             EXPECT_EQ(s.last().openingSourceRect, (PhotoRect{10, 10, 1.5, 1.5}));
             EXPECT_EQ(s.fallbacksAsked, 0);
         }},
        {"reopened by restoration: the zero rectangle, whatever is stored",
         [](Stage& s) { s.presenter->frameStore().update("photos", "b", PhotoRect{10, 10, 80, 80}); },
         [](Stage& s) { s.open("b", "photos", true); },
         {"session", "transitions", "frames"},
         [](Stage& s) {
             // Neither the stored 80 by 80 frame nor the fallback is used, so a restored viewer
             // has no source rectangle to start from.
             EXPECT_EQ(s.last().openingSourceRect, PhotoRect{});
             EXPECT_EQ(s.fallbacksAsked, 0);
         }},
        {"two scheduled reveals 100 ms apart: only the second publishes, 230 ms after it",
         [](Stage& s) { s.open("a"); },
         [](Stage& s) {
             // A reveal is published for the item the viewer shows, so the viewer is paged to "b"
             // first. This accounts for the single "transitions" heard.
             s.presenter->updateTransition(s.lastID(), "b");
             s.presenter->scheduleReveal("b");
             s.steps.advance(100ms);
             // Replaces the waiting reveal and starts the delay afresh, at 100 ms on the clock.
             s.presenter->scheduleReveal("b");
             // The first would have published at 230 ms.
             s.steps.advance(229ms);
             // The clock stands at 100 + 229 = 329 ms, past the 230 ms of the first reveal and 1
             // ms short of the second at 330 ms. Still being pending proves the second is waiting
             // and the first is gone.
             EXPECT_FALSE(s.presenter->reveal());
             EXPECT_TRUE(s.presenter->hasPendingReveal());
             s.steps.advance(1ms);
         },
         {"transitions", "reveal"},
         [](Stage& s) {
             // The token is 1, so the replaced reveal did not use one up.
             EXPECT_EQ(s.presenter->reveal(), (Reveal{"photos", "b", 1}));
             EXPECT_EQ(s.presenter->revealToken(), 1u);
             EXPECT_FALSE(s.presenter->hasPendingReveal());
         }},
        {"a reveal for b while the viewer shows a when the delay ends: none, and no token spent",
         [](Stage& s) { s.open("a"); },
         [](Stage& s) {
             // The viewer stays on "a" throughout, so the reveal for "b" finds a different item
             // when its delay ends and is dropped.
             s.presenter->scheduleReveal("b");
             s.steps.advance(230ms);
         },
         {},
         [](Stage& s) {
             EXPECT_FALSE(s.presenter->reveal());
             // Tokens are taken on publication, not on scheduling; a dropped reveal leaves no gap
             // in the numbering. It also stops counting as pending.
             EXPECT_EQ(s.presenter->revealToken(), 0u);
             EXPECT_FALSE(s.presenter->hasPendingReveal());
         }},
        {"a reveal published without a session: none, and the next one takes the following token",
         nothing,
         [](Stage& s) {
             // A reveal carries the scope of the session, and there is none yet. The call is
             // ignored without taking a token, so the publication after the open gets 1.
             s.presenter->publishReveal("a");
             EXPECT_EQ(s.presenter->revealToken(), 0u);
             s.open("a");
             s.presenter->publishReveal("a");
         },
         {"session", "transitions", "frames", "reveal"},
         [](Stage& s) { EXPECT_EQ(s.presenter->reveal(), (Reveal{"photos", "a", 1})); }},
        {"a clear of an older token, another scope or another item leaves the reveal",
         [](Stage& s) {
             s.open("a");
             s.presenter->publishReveal("a");
             // Publishing the same item again replaces the reveal and moves the token from 1 to 2.
             // That makes the first clear below an outdated one.
             s.presenter->publishReveal("a");
         },
         [](Stage& s) {
             // Each of these three differs from the standing reveal in exactly one field. A clear
             // has to match scope, item and token, so one that arrives late cannot remove a newer
             // reveal of the same item.
             s.presenter->clearReveal({"photos", "a", 1});
             s.presenter->clearReveal({"recent", "a", 2});
             s.presenter->clearReveal({"photos", "b", 2});
             EXPECT_EQ(s.presenter->reveal(), (Reveal{"photos", "a", 2}));
             // The full match is the one clear that notifies, hence a single "reveal" in the log.
             s.presenter->clearReveal({"photos", "a", 2});
         },
         {"reveal"},
         [](Stage& s) { EXPECT_FALSE(s.presenter->reveal()); }},
        {"revealNow publishes at once and drops the waiting reveal",
         [](Stage& s) {
             s.open("a");
             s.presenter->scheduleReveal("a");
         },
         [](Stage& s) {
             s.presenter->revealNow("a");
             // Well past the 230 ms delay. A waiting reveal that survived would be heard as a
             // second "reveal" and raise the token to 2.
             s.steps.advance(1s);
         },
         {"reveal"},
         [](Stage& s) { EXPECT_EQ(s.presenter->reveal(), (Reveal{"photos", "a", 1})); }},
        {"beginReturn: the reveal and the waiting one go, the item then the flag, then the grid's action",
         [](Stage& s) {
             s.open("a");
             s.presenter->publishReveal("a");
             s.presenter->scheduleReveal("a");
         },
         [](Stage& s) {
             // Returning on "c" while "a" is shown makes two changes to the queue entry, the item
             // and then the returning flag, and each is published. That gives the two
             // "transitions" after the "reveal" for the cleared one.
             s.presenter->beginReturn(s.lastID(), "c");
             s.steps.advance(1s);
             // Nothing is published for the presentation once it returns.
             s.presenter->revealNow("c");
             s.presenter->scheduleReveal("c");
             s.steps.advance(1s);
         },
         {"reveal", "transitions", "transitions"},
         [](Stage& s) {
             EXPECT_FALSE(s.presenter->reveal());
             // Still the token from the arrange step: neither the dropped reveal nor the two
             // requests made during the return took one.
             EXPECT_EQ(s.presenter->revealToken(), 1u);
             EXPECT_EQ(s.last().itemID, "c");
             EXPECT_TRUE(s.last().isReturning);
             EXPECT_EQ(s.returnsStarted, 1);
             EXPECT_TRUE(s.presenter->hasReturningTransition());
             // A returning transition no longer counts as an opening one, even though its item is
             // still being presented.
             EXPECT_EQ(s.presenter->lastOpeningItemID(), std::nullopt);
             // The returning item's cell stays hidden, and its grid frozen, until the end.
             EXPECT_TRUE(s.presenter->isPresenting("c", "photos"));
             EXPECT_TRUE(s.presenter->isPresenting("photos"));
         }},
        {"beginReturn for a transition not queued touches nothing",
         [](Stage& s) {
             s.open("a");
             s.presenter->publishReveal("a");
             s.presenter->scheduleReveal("a");
         },
         [](Stage& s) { s.presenter->beginReturn("not queued", "a"); },
         {},
         [](Stage& s) {
             // The transition is looked up before the reveals are cleared. In the opposite order a
             // stray id would wipe the reveal, and the waiting one, of a viewer that is still
             // open.
             EXPECT_EQ(s.presenter->reveal(), (Reveal{"photos", "a", 1}));
             EXPECT_TRUE(s.presenter->hasPendingReveal());
             EXPECT_EQ(s.returnsStarted, 0);
             EXPECT_FALSE(s.last().isReturning);
         }},
        {"finishTransition of an unknown id republishes the queue and keeps the session",
         [](Stage& s) { s.open("a"); },
         [](Stage& s) { s.presenter->finishTransition("not queued"); },
         {"transitions"},
         [](Stage& s) {
             // The queue is published even though nothing was removed, so its observers must cope
             // with hearing about unchanged contents.
             EXPECT_EQ(s.presenter->transitions().size(), 1u);
             EXPECT_TRUE(s.presenter->session());
         }},
        {"finishing the last transition ends the session; the frames stop publishing silently",
         [](Stage& s) {
             s.open("a");
             s.presenter->beginReturn(s.lastID(), "a");
         },
         [](Stage& s) {
             // Closing notifies in the opposite order to opening: the queue first, then the
             // session. On opening, the session is already announced when the queue is.
             s.presenter->finishTransition(s.lastID());
             // The new frame is stored, as the check reads it back, but no "frames" is heard,
             // because publishing ended with the emptied queue.
             s.presenter->frameStore().update("photos", "a", PhotoRect{0, 0, 50, 50});
         },
         {"transitions", "session"},
         [](Stage& s) {
             EXPECT_TRUE(s.presenter->transitions().empty());
             EXPECT_FALSE(s.presenter->session());
             EXPECT_FALSE(s.presenter->isPresenting("a", "photos"));
             EXPECT_FALSE(s.presenter->isPresenting("photos"));
             EXPECT_FALSE(s.presenter->frameStore().publishesChanges());
             EXPECT_EQ(s.presenter->frameStore().frame("photos", "a"), (PhotoRect{0, 0, 50, 50}));
         }},
        {"finishTransition with nothing queued clears the session anyway",
         nothing,
         [](Stage& s) { s.presenter->finishTransition("none"); },
         {"transitions", "session"},
         [](Stage& s) { EXPECT_FALSE(s.presenter->session()); }},
        {"reset while a reveal sleeps: nothing is published, no action runs, the counters go on",
         [](Stage& s) {
             s.open("a");
             s.presenter->publishReveal("a");
             s.presenter->scheduleReveal("a");
         },
         [](Stage& s) {
             // Clears the standing reveal, the queue and the session, in the order heard, and
             // cancels the waiting reveal, which the following second of clock time would
             // otherwise publish.
             s.presenter->reset();
             s.steps.advance(1s);
         },
         {"reveal", "transitions", "session"},
         [](Stage& s) {
             EXPECT_FALSE(s.presenter->reveal());
             EXPECT_FALSE(s.presenter->hasPendingReveal());
             EXPECT_TRUE(s.presenter->transitions().empty());
             EXPECT_FALSE(s.presenter->session());
             // A reset is not a return: neither the grid's return action nor its delete action is
             // called.
             EXPECT_EQ(s.returnsStarted, 0);
             EXPECT_TRUE(s.deletedIDs.empty());
             s.open("b");
             // The creation count goes on from 1 to 2 and the token below does the same. Restarted
             // tokens would let a clear left over from before the reset, with token 1, match a new
             // reveal of the same item.
             EXPECT_EQ(s.last().creationOrder, 2);
             s.presenter->publishReveal("b");
             EXPECT_EQ(s.presenter->reveal()->token, 2u);
         }},
        {"a presenter gone while its reveal sleeps publishes nothing later",
         [](Stage& s) {
             s.open("a");
             s.presenter->scheduleReveal("a");
         },
         [](Stage& s) {
             // With a dot this is the smart pointer's reset, which destroys the presenter; the row
             // above used an arrow to call the presenter's own reset.
             s.presenter.reset();
             // The scheduler outlives the presenter here. A step left behind would run now against
             // a destroyed object, so the check also expects none pending.
             s.steps.advance(1s);
         },
         {},
         [](Stage& s) { EXPECT_EQ(s.steps.pending(), 0u); }},
        {"items follow the grid of the session's scope only, one publication each",
         [](Stage& s) { s.open("a"); },
         [](Stage& s) {
             // The session belongs to "photos", so a list from another grid is ignored without a
             // notification.
             s.presenter->updateItems(items({"x"}), "recent");
             // The list is replaced, not merged: "b" disappears and "c" now comes first.
             s.presenter->updateItems(items({"c", "a"}), "photos");
         },
         {"session"},
         [](Stage& s) {
             ASSERT_EQ(s.presenter->session()->items.size(), 2u);
             EXPECT_EQ(s.presenter->session()->items[0].id, "c");
         }},
        {"paging moves the hidden item; an equal item is published again; an unknown id is not",
         [](Stage& s) { s.open("a"); },
         [](Stage& s) {
             s.presenter->updateTransition(s.lastID(), "b");
             // The same item again is still published, because the update does not compare it with
             // the old one. The unknown id below finds no entry and stays silent.
             s.presenter->updateTransition(s.lastID(), "b");
             s.presenter->updateTransition("not queued", "c");
         },
         {"transitions", "transitions"},
         [](Stage& s) {
             EXPECT_TRUE(s.presenter->isPresenting("b", "photos"));
             EXPECT_FALSE(s.presenter->isPresenting("a", "photos"));
             EXPECT_EQ(s.presenter->lastOpeningItemID(), "b");
         }},
        {"frames while nothing is queued are stored silently, equal ones dropped, scopes replaced whole",
         nothing,
         [](Stage& s) {
             auto& store = s.presenter->frameStore();
             store.update("photos", {{"a", {0, 0, 50, 50}}, {"b", {50, 0, 50, 50}}});
             // Passing a map replaces the whole scope, so "a", left out here, loses its frame.
             store.update("photos", {{"b", {50, 0, 50, 50}}});
             // Passing an item id sets that single frame within its scope.
             store.update("map", "m", {1, 2, 58, 58});
             store.update("empty", ImmersiveFrameStore::Frames{});
         },
         {},
         [](Stage& s) {
             const auto& store = s.presenter->frameStore();
             EXPECT_EQ(store.frame("photos", "a"), std::nullopt);
             EXPECT_EQ(store.frame("photos", "b"), (PhotoRect{50, 0, 50, 50}));
             EXPECT_EQ(store.frame("map", "m"), (PhotoRect{1, 2, 58, 58}));
             // An empty map is kept as an entry of its own, so a scope with no frames differs from
             // a scope that was never reported.
             ASSERT_EQ(store.frames().count("empty"), 1u);
             EXPECT_TRUE(store.frames().at("empty").empty());
         }},
        {"while a viewer is queued only changed frames are heard, once each",
         [](Stage& s) {
             // Stored before the viewer opens, so that the first two updates of the act step
             // repeat known values and must be silent.
             s.presenter->frameStore().update("photos", {{"a", {0, 0, 50, 50}}});
             s.presenter->frameStore().update("map", "m", {1, 2, 58, 58});
             s.open("a");
         },
         [](Stage& s) {
             auto& store = s.presenter->frameStore();
             store.update("photos", {{"a", {0, 0, 50, 50}}});
             store.update("map", "m", {1, 2, 58, 58});
             // The frame moved 40 points down and the one below moves from x 1 to 5. These two
             // real changes give one "frames" each.
             store.update("photos", {{"a", {0, 40, 50, 50}}});
             store.update("map", "m", {5, 2, 58, 58});
             // Assignments of a queue that stays filled do not wake the frames' observers.
             s.presenter->updateTransition(s.lastID(), "b");
         },
         {"frames", "frames", "transitions"},
         [](Stage& s) { EXPECT_EQ(s.presenter->frameStore().frame("photos", "a"), (PhotoRect{0, 40, 50, 50})); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new stage for each row, so tokens, creation numbers and the clock start over and the
        // rows do not depend on their order.
        Stage stage;
        row.arrange(stage);
        // Drops what the arrange step caused, leaving just the act step to be compared.
        stage.log.clear();
        row.act(stage);
        EXPECT_EQ(stage.log, row.heard);
        row.check(stage);
    }
}
