// The sharing model's sign-out and people preference, against the test server: the sign-out ends
// a running operation instead of waiting behind it, tells the server and forgets the saved
// session; the preference sends only the people values.
#include "ShareModelFixture.hpp"

#include "share-wire/ZorvaneShareError.hpp"
#include "support/TestGate.hpp"

#include <algorithm>

using namespace kestrune;
using namespace kestrune::testing;
using nlohmann::json;

namespace {

// Signs a model in to acct-1 before each test, then drives it through its public calls while the
// test server records the requests. One test parks a refresh at a gate, so that the sign-out has a
// running operation to end, and checks the model before and after the gate opens. The other
// collects callback outcomes and compares request bodies. The space and the saved session must be
// in place before the restore reads them.
class ShareModelSignOutTest : public ShareModelFixture {
protected:
    void SetUp() override {
        libraries.addSpace("acct-1", "s-1", "Photos", "owner");
        saveSession("acct-1");
        model = makeModel();
        restoreAndWait(*model, 1);
        ASSERT_TRUE(model->isConnected());
    }
    std::unique_ptr<ShareViewModel> model;
};

TEST_F(ShareModelSignOutTest, ARunningOperationDoesNotStopTheSignOut) {
    auto gate = std::make_shared<TestGate>();
    server.http().script("GET", "/api/spaces", {TestFault::hold(gate)});
    model->refresh();
    ASSERT_TRUE(gate->waitForArrivals(1));
    ASSERT_TRUE(model->isBusy());
    const auto generation = model->accountGeneration();

    model->signOut();
    ASSERT_TRUE(waitFor([&] { return !model->isConnected(); }));
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->accountGeneration(), generation + 1);
    EXPECT_FALSE(model->authenticatedAccountID());
    EXPECT_FALSE(vault.load());
    // The model can count as disconnected before the server has been told, so the logout has to
    // finish before its requests are counted.
    model->client().waitForServerLogout();
    EXPECT_EQ(server.http().requestsTo("POST", "/api/auth/logout").size(), 1u);
    // The refresh stays held until here, so the checks above ran with its request unanswered. Its
    // late end must not bring the connection back.
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
    settle();
    EXPECT_FALSE(model->isConnected());
}

TEST_F(ShareModelSignOutTest, ThePeoplePreferenceLeavesThePhotosValuesOut) {
    std::vector<std::exception_ptr> outcomes;
    model->updatePeoplePreferences(true, "cloud", [&](std::exception_ptr error) { outcomes.push_back(error); });
    model->updatePeoplePreferences(false, std::nullopt, [&](std::exception_ptr error) { outcomes.push_back(error); });
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 2; }));
    EXPECT_FALSE(outcomes[0]);
    EXPECT_FALSE(outcomes[1]);
    std::vector<json> bodies;
    for (const auto& request : server.http().requestsTo("PUT", "/api/library/preferences")) {
        bodies.push_back(json::parse(request.body));
    }
    // Two direct calls may reach the server in either order.
    std::sort(bodies.begin(), bodies.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
    // The sort compares dumped text, where false comes before true, so the body made with nullopt
    // is first. It must lack people_mode altogether, not carry a null.
    EXPECT_EQ(bodies, (std::vector<json>{{{"people_enabled", false}}, {{"people_enabled", true}, {"people_mode", "cloud"}}}));

    // Signed out: refused before any request.
    model->resetToSignedOut();
    server.http().clearLog();
    std::exception_ptr refused;
    model->updatePeoplePreferences(true, "cloud", [&](std::exception_ptr error) { refused = error; });
    // There is no wait before this check: the refusal has to reach the callback before the call
    // returns.
    ASSERT_TRUE(refused);
    EXPECT_THROW(std::rethrow_exception(refused), ZorvaneShareError);
    EXPECT_TRUE(server.http().requests().empty());
}

}  // namespace
