// Whether a committed upload's item still exists, as the server's view address answers.
#include "UploadEngineFixture.hpp"
#include "share-client/ZorvaneUploadEngine.hpp"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class CommittedItemProbeTest : public UploadEngineFixture {};

TEST_F(CommittedItemProbeTest, EveryAnswerBecomesOnePresence) {
    using P = ZorvaneCommittedItemPresence;
    library.addItem("space-1", {{"id", "i1"}, {"kind", "file"}});
    const struct {
        const char* name;
        std::string itemID;
        std::vector<TestFault> script;
        P expected;
        std::size_t requests;
    } rows[] = {
        {"redirect to the content", "i1", {}, P::present, 1},
        {"any redirect", "i1", {TestFault::redirect("https://elsewhere.test/x", 307)}, P::present, 1},
        {"an answer with the content", "i1", {TestFault::answer(200, "bytes")}, P::present, 1},
        {"no such item", "missing", {}, P::gone, 1},
        {"forbidden", "i1", {TestFault::answer(403, R"({"detail":"no"})")}, P::unknown, 1},
        {"server error", "i1", {TestFault::answer(500)}, P::unknown, 1},
        {"connection dropped", "i1", {TestFault::drop()}, P::unknown, 1},
        {"an id that cannot be a path segment", "..", {}, P::unknown, 0},
        {"signed out", "i1", {TestFault::unauthorized()}, P::signedOut, 1},
    };
    auto client = makeClient();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        connectWithNewSession(*client);
        server.http().clearScripts();
        server.http().clearLog();
        if (!row.script.empty()) server.http().script("GET", "/api/items/.*", row.script, true);
        const P presence = ZorvaneUploadEngine::probeCommittedItem(*client, row.itemID);
        EXPECT_EQ(presence, row.expected);
        const std::size_t requests = uploadRequests().size();
        EXPECT_GE(requests, row.requests);
        EXPECT_LE(requests, 2 * row.requests);  // libcurl may resend a dropped request once
    }
}

}  // namespace
