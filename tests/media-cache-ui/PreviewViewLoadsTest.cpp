// Where preview views' jobs run: a job's result reaches its view through the owner, only while
// the view and the owner both still are.
#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrune;

namespace {

// Submits a job to the pool whose result is posted through the owner to a view, then takes away
// the view, the owner or neither before events are processed. Delivery waits for this thread's
// event loop, which gives the test a fixed moment to remove either one.
TEST(PreviewViewLoadsTest, AResultReachesItsViewOnlyWhileTheViewAndTheOwnerAre) {
    struct Row {
        const char* name;
        bool viewGoes;
        bool ownerEnds;
        int delivered;
    };
    const Row rows[] = {
        {"both stay", false, false, 1},
        {"the view goes first", true, false, 0},
        {"the owner ends first", false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto loads = std::make_unique<ZorvaneSharePreviewViewLoads>();
        ASSERT_EQ(ZorvaneSharePreviewViewLoads::current(), loads.get());
        auto view = std::make_unique<QObject>();
        auto link = std::make_shared<ZorvaneSharePreviewViewLoads::ViewLink>();
        link->view = view.get();
        int delivered = 0;
        QObject* reached = nullptr;
        ZorvaneSharePreviewViewLoads* owner = loads.get();
        auto done = ZorvaneSharePreviewViewLoads::pool().submit<void>([owner, link, &delivered, &reached] {
            owner->post(link, [&](QObject& view) {
                ++delivered;
                reached = &view;
            });
        });
        // Waiting for the job makes sure its result is already posted, though not yet delivered,
        // when the view or owner goes.
        done.get();
        if (row.viewGoes) {
            // The link outlives the view and holds a bare pointer, so it is cleared before the
            // view is destroyed.
            link->view = nullptr;
            view.reset();
        }
        if (row.ownerEnds) loads.reset();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(delivered, row.delivered);
        if (row.delivered) {
            EXPECT_EQ(reached, view.get());
        }
    }
}

}  // namespace
