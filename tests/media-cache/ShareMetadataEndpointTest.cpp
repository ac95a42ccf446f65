/*
 * Feeds hand-built answers and errors to the metadata endpoint's static functions and compares
 * what comes out: a record, a number of busy seconds or an error text. The table tests fold
 * exceptions into plain values, so that one comparison per row covers returning and throwing
 * alike. The waiting tests run the retry loop in a task on a manual clock, while the test thread
 * waits for a sleep to be asked for and then moves the time. A wait of 24 seconds therefore costs
 * next to no real time.
 */
#include "media-cache/ZorvaneShareMetadataEndpoint.hpp"
#include "media-cache/ZorvaneShareMetadataEndpointError.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace kestrune {
namespace {

using Endpoint = ZorvaneShareMetadataEndpoint;
using namespace std::chrono_literals;

// What an answer came to: a record, busy seconds, or an invalid-response text.
struct Busy {
    std::int64_t seconds;
    bool operator==(const Busy&) const = default;
};
struct Invalid {
    std::string text;
    bool operator==(const Invalid&) const = default;
};
using Result = std::variant<ZorvaneMediaMetadata, Busy, Invalid>;

// The item asked for is fixed to "item-1", the default that `envelope` writes, so a row has to
// name another item to get a mismatch. An exception of some other type is not turned into a result
// and fails the test.
Result interpret(int status, std::optional<std::string> retryAfter, const std::string& body) {
    try {
        return Endpoint::interpretAnswer("item-1", status, retryAfter, body);
    } catch (const ZorvaneShareMetadataEndpointError& busy) {
        return Busy{busy.seconds()};
    } catch (const ZorvaneShareError& error) {
        // The check does not end the function, so a wrong kind is reported and the text is still
        // compared with the row.
        EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::invalidResponse);
        return Invalid{error.text()};
    }
}

// Builds the JSON by joining text. `status` and `item` go between quotes, while `metadata` and
// `extra` go in raw, which lets a row pass "[]" as metadata; `extra` has to bring its own leading
// comma. With "busy", "{}" and a `retry_after` of 30 it gives
// {"version":1,"status":"busy","cached":true,"item_id":"item-1","metadata":{},"retry_after":30}.
std::string envelope(const std::string& status, const std::string& metadata = "{}", const std::string& extra = "",
                     const std::string& item = "item-1", int version = 1, bool cached = true) {
    return R"({"version":)" + std::to_string(version) + R"(,"status":")" + status + R"(")" +
           (cached ? R"(,"cached":true)" : "") + R"(,"item_id":")" + item + R"(","metadata":)" + metadata + extra + "}";
}

// Without `fill` this is a default record, which is what a ready answer with empty metadata has to
// equal, cache lifetime included.
ZorvaneMediaMetadata record(std::function<void(ZorvaneMediaMetadata&)> fill = {}) {
    ZorvaneMediaMetadata metadata;
    if (fill) fill(metadata);
    return metadata;
}

TEST(MetadataEndpoint, AnswersComeToARecordBusyOrTheirText) {
    const std::string allFields =
        R"({"duration_seconds":1.5,"camera_make":"Apple","camera_model":"iPhone","lens_model":"Wide","pixel_width":4032,)"
        R"("pixel_height":3024,"iso":50,"exposure_seconds":0.01,"aperture":1.8,"focal_length_mm":6.8,)"
        R"("capture_time":"2024-05-01T12:00:00Z","latitude":52.5,"longitude":13.4,"altitude":34.0})";
    // The three refusals are kept apart: a 202 whose body is not busy, a body that does not have
    // the expected shape, and a well-formed body for another version or item.
    const std::string notMarked = "unfinished metadata response is not marked busy";
    const std::string invalid = "metadata details are invalid";
    const std::string mismatch = "metadata version or item identity does not match";
    // The busy rows fix an order of sources: a readable header, then the `retry_after` member,
    // then 2 seconds. What is read is held to 1 through 3600, so "0" and "-5" give 1 and "99999"
    // gives 3600. A header that is no plain integer counts as unreadable and is not clamped: " 3"
    // gives 2, and twenty nines, too large for 64 bits, give the member's 12, while the largest
    // 64-bit value is still a number and gives 3600.
    const struct {
        const char* name;
        int status;
        std::optional<std::string> retryAfter;
        std::string body;
        Result expected;
    } cases[] = {
        {"ready and empty: every field absent, no lifetime", 200, {}, envelope("ready"), record()},
        {"ready with every field", 200, {}, envelope("ready", allFields), record([](auto& m) {
             m.durationSeconds = 1.5;
             m.cameraMake = "Apple";
             m.cameraModel = "iPhone";
             m.lensModel = "Wide";
             m.pixelWidth = 4032;
             m.pixelHeight = 3024;
             m.iso = 50;
             m.exposureSeconds = 0.01;
             m.aperture = 1.8;
             m.focalLengthMM = 6.8;
             m.captureTime = "2024-05-01T12:00:00Z";
             m.latitude = 52.5;
             m.longitude = 13.4;
             m.altitude = 34.0;
         })},
        {"partial: its fields and 600 s", 200, {}, envelope("partial", R"({"camera_make":"Apple","pixel_width":4032})"),
         record([](auto& m) {
             // A partial record carries a lifetime of 600 s. The ready rows leave that field at
             // its default, so a lifetime set there would fail them.
             m.cameraMake = "Apple";
             m.pixelWidth = 4032;
             m.cacheMaxAgeSeconds = 600;
         })},
        {"unavailable: 600 s, null fields absent", 200, {}, envelope("unavailable", R"({"camera_make":null})"),
         record([](auto& m) { m.cacheMaxAgeSeconds = 600; })},
        {"busy: the header wins over the member", 202, "7", envelope("busy", "{}", R"(,"retry_after":30)"), Busy{7}},
        {"busy on 200 too", 200, {}, envelope("busy", "{}", R"(,"retry_after":30)"), Busy{30}},
        {"busy: header 0 gives 1", 202, "0", envelope("busy"), Busy{1}},
        {"busy: header 99999 gives 3600", 202, "99999", envelope("busy"), Busy{3600}},
        {"busy: a negative header gives 1", 202, "-5", envelope("busy"), Busy{1}},
        {"busy: a leading plus is read", 202, "+9", envelope("busy"), Busy{9}},
        {"busy: a date header falls back to 2", 202, "Wed, 21 Oct 2015 07:28:00 GMT", envelope("busy"), Busy{2}},
        {"busy: a date header falls back to the member", 202, "Wed, 21 Oct 2015 07:28:00 GMT",
         envelope("busy", "{}", R"(,"retry_after":4)"), Busy{4}},
        {"busy: an empty header", 202, "", envelope("busy"), Busy{2}},
        {"busy: signed garbage", 202, "+-3", envelope("busy"), Busy{2}},
        {"busy: white space around digits", 202, " 3", envelope("busy"), Busy{2}},
        {"busy: beyond 64 bits", 202, "99999999999999999999", envelope("busy", "{}", R"(,"retry_after":12)"), Busy{12}},
        {"busy: the largest 64-bit value clamps", 202, "9223372036854775807", envelope("busy"), Busy{3600}},
        {"busy: a negative member gives 1", 202, {}, envelope("busy", "{}", R"(,"retry_after":-400)"), Busy{1}},
        {"202 with ready", 202, {}, envelope("ready"), Invalid{notMarked}},
        {"a redirect that was not followed", 302, {}, "", Invalid{"unexpected metadata endpoint status"}},
        {"204", 204, {}, envelope("ready"), Invalid{"unexpected metadata endpoint status"}},
        {"no cached member", 200, {}, envelope("ready", "{}", "", "item-1", 1, false), Invalid{invalid}},
        {"an unknown status", 200, {}, envelope("queued"), Invalid{invalid}},
        {"a field of the wrong type", 200, {}, envelope("ready", R"({"pixel_width":"4032"})"), Invalid{invalid}},
        {"a fractional pixel width", 200, {}, envelope("ready", R"({"pixel_width":4032.5})"), Invalid{invalid}},
        {"metadata that is not an object", 200, {}, envelope("ready", "[]"), Invalid{invalid}},
        {"a retry_after of the wrong type", 202, {}, envelope("busy", "{}", R"(,"retry_after":"7")"), Invalid{invalid}},
        {"not JSON", 200, {}, "<html>", Invalid{invalid}},
        {"version 2", 200, {}, envelope("ready", "{}", "", "item-1", 2), Invalid{mismatch}},
        {"another item", 200, {}, envelope("ready", "{}", "", "item-2"), Invalid{mismatch}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(interpret(c.status, c.retryAfter, c.body), c.expected);
    }
}

// Three outcomes are told apart: 404 and 405 return true, 429 and 503 throw busy with 5 and 2
// seconds, and other errors leave as they came in.
TEST(MetadataEndpoint, FailedRequestsFallBackOnlyWithoutTheEndpoint) {
    const struct {
        ZorvaneShareError error;
        std::optional<std::int64_t> busy;  // nullopt with fallBack false: rethrown unchanged
        bool fallBack;
    } cases[] = {
        {ZorvaneShareError::badResponse(404, "not found"), {}, true},
        {ZorvaneShareError::badResponse(405, "method"), {}, true},
        {ZorvaneShareError::badResponse(429, "slow down"), 5, false},
        {ZorvaneShareError::badResponse(503, "later"), 2, false},
        {ZorvaneShareError::badResponse(500, "broken"), {}, false},
        {ZorvaneShareError::notAuthenticated(), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.errorDescription());
        try {
            EXPECT_EQ(Endpoint::shouldFallBack(c.error), c.fallBack);
            // A plain false is no accepted outcome. A row that expects a throw has `fallBack`
            // false, so a call that returned false would pass the comparison above and is caught
            // here.
            EXPECT_TRUE(c.fallBack);
        } catch (const ZorvaneShareMetadataEndpointError& busy) {
            // Wrapping the seconds makes a busy error fail in a row that expects none, since a
            // value does not equal nullopt.
            EXPECT_EQ(std::optional<std::int64_t>(busy.seconds()), c.busy);
        } catch (const ZorvaneShareError& error) {
            EXPECT_FALSE(c.busy);
            EXPECT_EQ(error.kind(), c.error.kind());
            EXPECT_EQ(error.status(), c.error.status());
            EXPECT_EQ(error.text(), c.error.text());
        }
    }
}

TEST(MetadataEndpoint, BusyTextNamesTheSeconds) {
    EXPECT_EQ(ZorvaneShareMetadataEndpointError::busy(5).errorDescription(),
              "Additional details are being prepared. Try again in 5 seconds.");
}

// Runs `body` in a task and moves the manual clock over every sleep it asks for.
template <class T>
T runAdvancing(ManualClock& clock, std::function<T()> body) {
    // Index of the next sleep to pass. It starts behind the sleeps the clock has already recorded,
    // so those are not advanced over a second time.
    std::size_t advanced = clock.sleeps().size();
    Task<T> task(std::move(body));
    while (!task.isDone()) {
        // The wait is cut into 20 ms slices because the body may finish without sleeping again; an
        // unlimited wait for one more sleep would then hang. After a slice without a sleep the
        // loop looks at the task once more.
        if (clock.waitForSleeps(advanced + 1, 20ms)) {
            clock.advance(clock.sleeps()[advanced]);
            ++advanced;
        }
    }
    return task.value();
}

// The rows pin two limits. One pause lasts at most 6 seconds, and a pause is taken only while the
// sum stays below 25: four pauses of 5 make 20, and a fifth would reach 25, so the busy error
// leaves instead. Twelve pauses of 2 make 24 and a thirteenth would make 26; twenty-four of 1 also
// make 24, and the next attempt succeeds.
TEST(MetadataEndpoint, BusyAnswersArePausedOnUntilTwentyFiveSeconds) {
    const struct {
        const char* name;
        std::vector<std::int64_t> answers;  // busy seconds per attempt; the attempt after them succeeds
        std::vector<std::int64_t> pauses;
        // The seconds as last answered, not as paused: the row with 3600 pauses 6 at a time but
        // throws 3600.
        std::optional<std::int64_t> thrown;
    } cases[] = {
        {"429 five times: 5, 5, 5, 5, then busy 5", {5, 5, 5, 5, 5}, {5, 5, 5, 5}, 5},
        {"busy 7 pauses 6 and asks again", {7}, {6}, std::nullopt},
        {"busy 2 thirteen times: twelve pauses", std::vector<std::int64_t>(13, 2), std::vector<std::int64_t>(12, 2), 2},
        {"busy 1: twenty-four pauses, then success", std::vector<std::int64_t>(24, 1), std::vector<std::int64_t>(24, 1),
         std::nullopt},
        {"busy 3600 pauses 6 at most", {3600, 3600, 3600, 3600, 3600}, {6, 6, 6, 6}, 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        std::atomic<std::size_t> attempts = 0;
        const auto outcome = runAdvancing<std::optional<std::int64_t>>(clock, [&]() -> std::optional<std::int64_t> {
            // Caught inside the task, so a busy error comes back as a value that can be compared
            // with the row.
            try {
                Endpoint::waitingWhileBusy(clock, [&] {
                    const std::size_t attempt = attempts++;
                    if (attempt < c.answers.size()) throw ZorvaneShareMetadataEndpointError::busy(c.answers[attempt]);
                    return ZorvaneMediaMetadata{};
                });
                return std::nullopt;
            } catch (const ZorvaneShareMetadataEndpointError& busy) {
                return busy.seconds();
            }
        });
        EXPECT_EQ(outcome, c.thrown);
        std::vector<std::int64_t> pauses;
        // The clock keeps the sleeps in the order they were asked for, so this compares the
        // sequence of pauses and not just their sum.
        for (const auto sleep : clock.sleeps()) pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(sleep).count());
        EXPECT_EQ(pauses, c.pauses);
    }
}

TEST(MetadataEndpoint, CancellationDuringAPauseEndsTheWait) {
    ManualClock clock;
    std::atomic<int> attempts = 0;
    Task<void> task([&] {
        // The return type is written out because the body only throws; it would otherwise be
        // deduced as void, not as a record.
        Endpoint::waitingWhileBusy(clock, [&]() -> ZorvaneMediaMetadata {
            ++attempts;
            throw ZorvaneShareMetadataEndpointError::busy(5);
        });
    });
    // Cancelling before the first sleep would test another path. The clock is not advanced in this
    // test, so cancellation is what ends the pause.
    ASSERT_TRUE(clock.waitForSleeps(1));
    task.cancel();
    EXPECT_THROW(task.value(), CancellationError);
    // A cancelled pause must not lead to another attempt.
    EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace kestrune
