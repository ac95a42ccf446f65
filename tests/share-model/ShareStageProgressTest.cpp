// Stage-tagged progress of a workflow: reports queued while the main thread is busy arrive as the
// newest of their stage, after everything the workflow posted before entering that stage, and
// never once their stage has passed or the progress has finished.
#include "share-model/ShareStageProgress.hpp"

#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {

TEST(ShareStageProgressTest, LateReportsNeverFollowTheNextStageOrTheWorkflowsOwnPosts) {
    QueueMainExecutor main;
    std::vector<std::string> shown;
    auto status = [&shown](std::string text) { return [&shown, text] { shown.push_back(text); }; };
    ShareStageProgress stages(main);

    // The worker makes every report before the main thread runs any posted work, so all of them
    // wait in its queue.
    Task<void> worker([&] {
        stages.enter(0);
        stages.report(0, status("export 10%"));
        stages.report(0, status("export 90%"));
        main.post(status("export done"));
        stages.enter(1);
        stages.report(1, status("upload 10%"));
        stages.report(0, status("export 100%"));  // late: its stage has passed
        stages.report(1, status("upload 20%"));
    });
    worker.value();
    main.drain();

    EXPECT_EQ(shown, (std::vector<std::string>{"export done", "upload 20%"}));
    EXPECT_EQ(stages.appliedCount(), 1u);

    // Once finished, a report is neither posted nor applied.
    stages.report(1, status("upload 30%"));
    stages.finish();
    stages.report(1, status("upload 40%"));
    EXPECT_EQ(main.drain(), 1u);
    EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
