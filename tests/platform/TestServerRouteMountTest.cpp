#include "platform/net/HttpSession.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TestGate.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// A route holder as the fixtures have them: its handler captures it, waits at its gate, then reads
// its own state.
class HeldRouteHolder {
public:
    explicit HeldRouteHolder(HttpsTestServer& server) : mount_(server) {
        const auto registering = mount_.registering();
        server.route("GET", "/held", [this](const TestRequest&, TestResponse& response) {
            gate_->pass();
            response.setText(name_);
        });
    }
    TestGate& gate() { return *gate_; }

private:
    std::shared_ptr<TestGate> gate_ = std::make_shared<TestGate>();
    std::string name_ = std::string(64, 'h');
    RouteMount mount_;
};

class TestServerRouteMountTest : public ::testing::Test {
protected:
    std::future<HttpResponse> getLater(const std::string& path) {
        return std::async(std::launch::async, [this, path] { return session->send(HttpRequest("GET", server.url(path))); });
    }

    HttpsTestServer server;
    std::unique_ptr<HttpSession> session = std::make_unique<HttpSession>(server.sessionConfiguration());
};

}  // namespace

// The server and its workers outlive the holder, as in every fixture; the handler in flight must
// finish on a holder that is still whole (AddressSanitizer reports it otherwise).
TEST_F(TestServerRouteMountTest, AHolderGoingAwayWaitsForItsHeldRequestAndTakesItsRoutesOff) {
    for (int round = 0; round < 200; ++round) {
        auto holder = std::make_unique<HeldRouteHolder>(server);
        auto answer = getLater("/held");
        ASSERT_TRUE(holder->gate().waitForArrivals(1)) << "round " << round;
        holder.reset();
        const auto held = answer.get();
        ASSERT_EQ(held.status, 200) << "round " << round;
        ASSERT_EQ(held.bodyText(), std::string(64, 'h'));
    }
    EXPECT_EQ(session->send(HttpRequest("GET", server.url("/held"))).status, 404);
}

TEST_F(TestServerRouteMountTest, ARequestHeldBeforeItsRouteRanDoesNotRunItOnceTheHolderIsGone) {
    auto scriptGate = server.makeGate();
    server.script("GET", "/held", {TestFault::hold(scriptGate)});
    auto holder = std::make_unique<HeldRouteHolder>(server);
    auto answer = getLater("/held");
    ASSERT_TRUE(scriptGate->waitForArrivals(1));
    holder.reset();
    scriptGate->release();
    EXPECT_EQ(answer.get().status, 404);
}
