// Stage-tagged progress of a runner body: reports queued while the main thread is busy arrive as
// the newest of their stage, after everything the body posted before entering that stage, and
// never once their stage has passed.
#include "ShareModelFixture.hpp"

#include "share-model/ui/ShareStageProgress.hpp"

#include <atomic>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class ShareStageProgressTest : public ShareModelFixture {};

TEST_F(ShareStageProgressTest, LateReportsNeverFollowTheNextStageOrTheBodysOwnPosts) {
    auto model = makeModel();
    std::vector<std::string> shown;
    QObject::connect(model.get(), &IOSShareViewModel::statusMessageChanged,
                     [&] { shown.push_back(model->statusMessage()); });
    auto reported = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto progress = std::make_shared<std::optional<ShareStageProgress>>();
    auto status = [](std::string text) { return [text](IOSShareViewModel& m) { m.setStatusMessage(text); }; };

    model->runOperation("Working…", true, [=](ShareOperationContext& context) {
        ShareStageProgress& stages = progress->emplace(context);
        stages.enter(0);
        stages.report(0, status("export 10%"));
        stages.report(0, status("export 90%"));
        context.post(status("export done"));
        stages.enter(1);
        stages.report(1, status("upload 10%"));
        stages.report(0, status("export 100%"));  // late: its stage has passed
        stages.report(1, status("upload 20%"));
        *reported = true;
        while (!*release) std::this_thread::yield();
    });
    // The main thread runs no posted work until every report was made, so all of them wait in its queue.
    while (!*reported) std::this_thread::yield();
    *release = true;
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));

    EXPECT_EQ(shown, (std::vector<std::string>{"Working…", "export done", "upload 20%"}));
    EXPECT_EQ((*progress)->appliedCount(), 1u);
}

}  // namespace
