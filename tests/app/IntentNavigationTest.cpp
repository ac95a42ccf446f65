// The process-wide navigation mailbox: one pending request, replaced by newer ones, cleared only by
// its own id, and observers told of every change from whichever thread made it.
#include "app/KestruneIntentNavigation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace kestrune;

using Navigation = KestruneIntentNavigation;

TEST(IntentNavigation, AStaleClearKeepsTheNewerRequest) {
    Navigation navigation;
    EXPECT_FALSE(navigation.request());

    // Both posts name the same section, so only the id can tell them apart. That is why clearing
    // goes by id and not by target.
    const auto first = navigation.post(Navigation::Section{RestorationSection::photos});
    const auto second = navigation.post(Navigation::Section{RestorationSection::photos});
    EXPECT_NE(first.id, second.id) << "equal targets are still two requests";
    EXPECT_EQ(navigation.request(), second);

    // A window that finishes late with the first request must not wipe out the second, which it
    // has not handled.
    navigation.clearRequest(first.id);
    EXPECT_EQ(navigation.request(), second);
    navigation.clearRequest(second.id);
    EXPECT_FALSE(navigation.request());
    // Clearing an id that is already gone is harmless, so a caller need not check first.
    navigation.clearRequest(second.id);
    EXPECT_FALSE(navigation.request());

    const auto album = navigation.post(Navigation::Album{"acct-1", CollectionRoute::sharedAlbum("s1")}, "scene-A");
    EXPECT_EQ(navigation.request()->sceneID, "scene-A");
    EXPECT_EQ(std::get<Navigation::Album>(navigation.request()->target).route, CollectionRoute::sharedAlbum("s1"));
    // Setting nothing empties the mailbox whatever is pending, with no id needed.
    navigation.setRequest(std::nullopt);
    EXPECT_FALSE(navigation.request());
    EXPECT_NE(album.target, first.target);

    EXPECT_EQ(&Navigation::shared(), &Navigation::shared());
}

TEST(IntentNavigation, ObserversHearEveryChangeUntilTheirObservationEnds) {
    Navigation navigation;
    int heard = 0;
    std::optional<Navigation::Request> seen;
    // The callback calls back into the mailbox, so notices must not be given while holding a lock
    // that request() or clearRequest() would wait for.
    auto observation = navigation.observe([&] {
        ++heard;
        seen = navigation.request();
        // A window that takes the request clears it from inside the notice.
        if (seen && seen->sceneID == "mine") navigation.clearRequest(seen->id);
    });

    // The notice has run by the time post() returns, so the count can be checked without waiting.
    const auto posted = navigation.post(Navigation::ExportedArchive{"/tmp/a.vessa"});
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(seen, posted);
    navigation.clearRequest(Uuid::random());  // not the pending one: no change, no notice
    EXPECT_EQ(heard, 1);

    // The post gives one notice, and the clear made inside it gives a second, nested one. That one
    // finds no request and clears nothing, so the nesting ends: 1 + 2 = 3.
    navigation.post(Navigation::Section{RestorationSection::collections}, "mine");
    EXPECT_EQ(heard, 3) << "the post and the clear inside the notice";
    EXPECT_FALSE(navigation.request());

    observation.reset();
    navigation.post(Navigation::Section{RestorationSection::photos});
    EXPECT_EQ(heard, 3);
}

TEST(IntentNavigation, PostsFromManyThreadsLeaveOneOfThemPendingAndNotifyEach) {
    Navigation navigation;
    std::atomic<int> heard = 0;
    auto observation = navigation.observe([&] { ++heard; });
    constexpr int threads = 4;
    constexpr int postsEach = 200;
    // Sized before the threads start, and each worker appends only to its own inner vector, so no
    // lock is needed.
    std::vector<std::vector<Uuid>> posted(threads);
    {
        // The inner scope joins the workers when the vector is destroyed; the checks below then
        // read finished results.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < postsEach; ++i) {
                    const auto request = navigation.post(Navigation::Section{RestorationSection::photos});
                    posted[t].push_back(request.id);
                    navigation.clearRequest(request.id);  // sometimes stale: then the newer one stays
                }
            });
        }
    }
    // 4 * 200 = 800 posts give at least 800 notices. Clears that hit the pending request add more,
    // and how many depends on timing, so only the lower bound is fixed.
    EXPECT_GE(heard.load(), threads * postsEach);
    // Either outcome is allowed, but a request still pending must carry an id that some worker got
    // from its own post.
    if (const auto pending = navigation.request()) {
        bool found = false;
        for (const auto& ids : posted) found = found || std::find(ids.begin(), ids.end(), pending->id) != ids.end();
        EXPECT_TRUE(found);
    }
}

TEST(IntentNavigation, EndingAnObservationWaitsForItsRunningNotice) {
    Navigation navigation;
    std::atomic<bool> inside = false;
    std::atomic<bool> ending = false;
    std::atomic<bool> finished = false;
    // The notice is held open until the main thread is about to end the observation, and it sets
    // finished last. If the reset returned early, finished would still be false.
    auto observation = navigation.observe([&] {
        inside = true;
        while (!ending) std::this_thread::yield();
        // Gives an observation that ends without waiting the time to return first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    });
    // The notice runs inside post(), so the post needs its own thread to leave this one free to
    // end the observation.
    std::jthread poster([&] { navigation.post(Navigation::Section{RestorationSection::vessa}); });
    while (!inside) std::this_thread::yield();
    // Must come before the reset: the notice spins until it sees this flag, and a reset waiting
    // for that notice would otherwise never return.
    ending = true;
    observation.reset();
    EXPECT_TRUE(finished) << "the observation ended while its notice still ran";
}

TEST(IntentNavigation, ARequestNoWindowTookForTenMinutesIsDropped) {
    using namespace std::chrono_literals;
    ManualClock clock;
    Navigation navigation(clock);
    int heard = 0;
    auto observation = navigation.observe([&] { ++heard; });

    const auto first = navigation.post(Navigation::Section{RestorationSection::photos});
    // The limit is inclusive: at exactly ten minutes the request is still there, one millisecond
    // later it is gone.
    clock.advance(10min);
    EXPECT_EQ(navigation.request(), first) << "ten minutes old still waits";
    clock.advance(1ms);
    EXPECT_FALSE(navigation.request());
    EXPECT_FALSE(navigation.request()) << "and stays gone";
    // Expiry gives no notice, so an observer learns of it only by asking.
    EXPECT_EQ(heard, 1) << "only the post was news";

    // Each request waits from its own post; a set request from its setting.
    const auto second = navigation.post(Navigation::Section{RestorationSection::collections});
    clock.advance(9min);
    const auto third = navigation.post(Navigation::Section{RestorationSection::photos});
    // The second request would now be 18 minutes old, but the third is only 9 and is still
    // pending.
    clock.advance(9min);
    EXPECT_EQ(navigation.request(), third);
    // Setting restarts the wait: the request was first posted 18 minutes ago and still gets ten
    // full minutes from here.
    navigation.setRequest(second);
    clock.advance(10min);
    EXPECT_EQ(navigation.request(), second);
}
