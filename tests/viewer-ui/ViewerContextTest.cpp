// What the layer hands one viewer: the opening position and later item updates.
#include "viewer/ui/ImmersiveViewerContext.hpp"

#include "support/ManualStepScheduler.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::testing::ManualStepScheduler;

namespace {

// Checks a viewer context built directly from short item lists, with no window opened. One
// table-driven test makes a fresh context per row and reads the index its bridge starts on. The
// other keeps a single context, updates it twice, then swaps its page handler, so its checks
// depend on that order. The items carry only an id, since the expectations concern ids and
// positions.
std::vector<ZorvaneShareItem> itemsWithIDs(std::initializer_list<const char*> ids) {
    std::vector<ZorvaneShareItem> items;
    for (const char* id : ids) {
        ZorvaneShareItem item;
        item.id = id;
        items.push_back(item);
    }
    return items;
}

TEST(ViewerContextTest, TheBridgeStartsOnTheFirstItemCarryingTheOpeningIDElseOnTheFirst) {
    struct Row {
        const char* name;
        std::vector<ZorvaneShareItem> items;
        const char* initialItemID;
        int index;
    };
    // Index 0 is expected both for the unmatched "z" and for an empty list, so it does not prove
    // that an item exists there.
    const std::vector<Row> rows = {
        {"found", itemsWithIDs({"a", "b", "c"}), "c", 2},
        {"first of two with the id", itemsWithIDs({"a", "b", "b"}), "b", 1},
        {"no item carries it", itemsWithIDs({"a", "b"}), "z", 0},
        {"a prefix is not the id", itemsWithIDs({"ab", "a"}), "a", 1},
        {"empty list", {}, "a", 0},
    };
    ManualStepScheduler scheduler;
    for (const Row& row : rows) {
        ImmersiveViewerContext context("t1", row.initialItemID, QRectF(10, 20, 30, 30), row.items, {}, nullptr,
                                          scheduler, {});
        EXPECT_EQ(context.bridge()->currentIndex(), row.index) << row.name;
    }
}

// The host's update runs on every redraw, so each call is announced; the opening item and the
// bridge's index stay as they were made.
TEST(ViewerContextTest, AnUpdateReplacesItemsAndFramesAndKeepsTheOpening) {
    ManualStepScheduler scheduler;
    // Declared before the context because both handlers capture it by reference.
    std::vector<std::string> pages;
    ImmersiveViewerContext::Callbacks callbacks;
    callbacks.onPageChanged = [&](const std::string& id) { pages.push_back("old:" + id); };
    ImmersiveViewerContext context("t1", "b", QRectF(1, 2, 3, 4), itemsWithIDs({"a", "b"}), {}, nullptr,
                                      scheduler, callbacks);
    // Attached after construction, so the count of 2 covers the updates alone.
    QSignalSpy changed(&context, &ImmersiveViewerContext::itemsChanged);

    const ImmersiveViewerContext::Frames frames = {{"c", QRectF(0, 0, 50, 50)}};
    context.update(itemsWithIDs({"c", "a", "b"}), frames);
    // Same arguments again: a context that skipped unchanged lists would leave the count at 1.
    context.update(itemsWithIDs({"c", "a", "b"}), frames);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(context.itemCount(), 3);
    EXPECT_EQ(context.sourceFrames(), frames);
    EXPECT_EQ(context.initialItemID(), "b");
    EXPECT_EQ(context.openingSourceRect(), QRectF(1, 2, 3, 4));
    // "b" was at 1 in the opening list and is at 2 in the new one, so 1 shows the index was not
    // looked up again.
    EXPECT_EQ(context.bridge()->currentIndex(), 1);

    context.setPageChangedHandler([&](const std::string& id) { pages.push_back("new:" + id); });
    context.callbacks().onPageChanged("c");
    // A single entry shows that the new handler replaced the old one and was not added beside it.
    EXPECT_EQ(pages, std::vector<std::string>{"new:c"});
}

}  // namespace
