/*
 * Checks single ranged reads over HTTPS against a local server whose route plays scripted answers.
 * The fixture registers a 5000-byte original, reads it through the transport and cuts the expected
 * bytes from its own copy. A test scripts an answer, reads, then looks at the bytes or the
 * exception and at the requests the route logged. The limits on a range are checked without any
 * request, and cancellation is tried both before sending and halfway through a body.
 */
#include "media-cache/ZorvaneMetadataRangeError.hpp"
#include "media-cache/ZorvaneMetadataRangeTransport.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneMetadataMediaRoute.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrune::testing {
namespace {

using Answer = MetadataMediaAnswer::Kind;
using E = ZorvaneMetadataRangeError;

class MetadataRangeTransport : public ::testing::Test {
protected:
    MetadataRangeTransport() {
        const auto bytes = patternBytes(5000, 7);
        original_.assign(bytes.begin(), bytes.end());
        route_.setOriginal("item 1", original_);
    }

    // The total passed is the original's true size, 5000, so the tests vary the offset and length
    // alone.
    std::vector<std::uint8_t> read(std::int64_t offset, std::int64_t length) {
        return ZorvaneMetadataRangeTransport::read(route_.mediaURL("item 1"), offset, length,
                                                   static_cast<std::int64_t>(original_.size()), server_.sessionConfiguration());
    }
    // The end is exclusive: slice(1000, 2000) holds bytes 1000 to 2999. Nothing checks the bounds,
    // so offset plus length must not pass 5000.
    std::vector<std::uint8_t> slice(std::size_t offset, std::size_t length) const {
        return std::vector<std::uint8_t>(original_.begin() + static_cast<std::ptrdiff_t>(offset),
                                         original_.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }

    // The route is built from the server, so the server has to be declared before it.
    HttpsTestServer server_;
    ZorvaneMetadataMediaRoute route_{server_};
    std::string original_;
};

TEST_F(MetadataRangeTransport, OnlyTheExactRangeIsAccepted) {
    const struct {
        const char* name;
        Answer answer;
        std::optional<std::string> text;  // nullopt: the bytes come back
    } cases[] = {
        {"a sound answer", Answer::sound, std::nullopt},
        {"identity in capitals", Answer::identityUpper, std::nullopt},
        {"200 with the whole original", Answer::wholeBody, E::kNoPartialSupport},
        {"a total of *", Answer::starTotal, E::kNoPartialSupport},
        {"other spacing in Content-Range", Answer::otherSpacing, E::kNoPartialSupport},
        {"no Content-Length", Answer::chunked, E::kNoPartialSupport},
        {"one byte more, declared", Answer::oneByteMore, E::kNoPartialSupport},
        {"gzip", Answer::gzip, E::kNoPartialSupport},
        {"a body cut short of its declared length", Answer::cutShort, E::kTruncatedResponse},
        {"a redirect", Answer::redirect, E::kRedirected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log lets the check below expect exactly one request per case.
        server_.clearLog();
        route_.script({{c.answer, nullptr}});
        try {
            const auto bytes = read(1000, 2000);
            // Reached when the read returned, so a row that names an error fails here. The
            // reverse, an error in a row that expects bytes, fails in the handler because a
            // message never equals an empty optional.
            EXPECT_FALSE(c.text) << "bytes came back";
            EXPECT_EQ(bytes, slice(1000, 2000));
        } catch (const ZorvaneMetadataRangeError& error) {
            EXPECT_EQ(std::optional<std::string>(error.message()), c.text);
        }
        const auto requests = route_.requests();
        ASSERT_EQ(requests.size(), 1u) << "nothing is retried";
        // The last byte of an HTTP range is inclusive: 1000 + 2000 - 1 = 2999.
        EXPECT_EQ(requests[0].headers.value("Range"), "bytes=1000-2999");
        EXPECT_EQ(requests[0].headers.value("Accept-Encoding"), "identity");
        EXPECT_FALSE(requests[0].headers.value("Cookie"));
        EXPECT_FALSE(requests[0].headers.value("X-CSRF-Token"));
    }
    // The refused redirect's target was never asked.
    for (const auto& request : server_.requests()) EXPECT_NE(request.host, HttpsTestServer::elsewhereHost);
}

TEST_F(MetadataRangeTransport, TheWholeOriginalInOneRangeRunsFromZeroToItsLastByte) {
    EXPECT_EQ(read(0, 5000), slice(0, 5000));
    EXPECT_EQ(route_.requests().back().headers.value("Range"), "bytes=0-4999");
}

TEST_F(MetadataRangeTransport, RangeRulesRefuseWhatCannotBeAsked) {
    // A range may end exactly at the total, as 4999 + 1 = 5000 does, but not beyond it, as 1 +
    // 5000 = 5001 would. The longest range is 1 MiB, 1,048,576 bytes, and an empty range is
    // refused.
    const struct {
        std::int64_t offset, length, total;
        bool valid;
    } cases[] = {
        {0, 5000, 5000, true},         {1, 5000, 5000, false},       {0, 1'048'576, 2'000'000, true},
        {0, 1'048'577, 2'000'000, false}, {0, 0, 5000, false},       {0, 1, 0, false},
        {-1, 10, 5000, false},         {5000, 1, 5000, false},       {4999, 1, 5000, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZorvaneMetadataRangeTransport::isValidRange(c.offset, c.length, c.total), c.valid)
            << c.offset << " " << c.length << " " << c.total;
    }
}

TEST_F(MetadataRangeTransport, CancellationBeforeOrDuringTheReadIsCancellation) {
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(withStopToken(stopped.get_token(), [&] { return read(0, 100); }), CancellationError);
    EXPECT_TRUE(route_.requests().empty()) << "nothing is sent after a cancellation";

    auto gate = server_.makeGate();
    route_.script({{Answer::pausedHalfway, gate}});
    Task<std::vector<std::uint8_t>> reading([&] { return read(0, 4000); });
    // Cancelling before the request arrived could repeat the case above instead of interrupting a
    // body.
    ASSERT_TRUE(gate->waitForArrivals(1));
    reading.cancel();
    EXPECT_THROW(reading.value(), CancellationError);
    // Released after the exception was seen, so the read cannot have ended because the rest of the
    // body came.
    gate->release();
}

}  // namespace
}  // namespace kestrune::testing
