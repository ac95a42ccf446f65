// The checks an original's media answer passes before any byte reaches the part file, and the
// rule that decides whether a request resumes with a Range header. No network: these are the
// decisions alone; the download tests run them against the test server.
#include "transfers/ZorvaneOriginalDownloadError.hpp"
#include "transfers/ZorvaneOriginalTransfer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

using namespace kestrune;

namespace {

using Plan = ZorvaneOriginalTransfer::Plan;
using Write = ZorvaneOriginalTransfer::Write;
using Acceptance = ZorvaneOriginalTransfer::Acceptance;
using Error = ZorvaneOriginalDownloadError;

const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string kUpperDigest = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";

HttpHeaders full(std::string bytes = "2000", std::optional<std::string> ranges = "bytes") {
    HttpHeaders headers{{"X-Zorvane-SHA256", kDigest}, {"X-Zorvane-Original-Bytes", std::move(bytes)}};
    if (ranges) headers.add("Accept-Ranges", *ranges);
    return headers;
}

HttpHeaders with(HttpHeaders headers, std::string name, std::string value) {
    headers.add(std::move(name), std::move(value));
    return headers;
}

HttpHeaders without(HttpHeaders headers, std::string_view name) {
    headers.remove(name);
    return headers;
}

TEST(OriginalResponseCheck, PlansAndErrorsByStatusHeadersAndRange) {
    const Plan declared{2000, kDigest, true};
    const Plan known{2000, kDigest, true};
    const Plan knownWithoutRanges{2000, kDigest, false};
    const auto fail = [](int status, std::string text) { return Error::fail(status, std::move(text)); };
    struct Row {
        const char* name;
        int status;
        HttpHeaders headers;
        std::int64_t requestedStart;
        std::optional<Plan> existing;
        std::variant<Acceptance, Error> expected;
    };
    const Row rows[] = {
        // Whole answers: the file starts again, a server that ignored the Range included.
        {"200 first attempt", 200, full(), 0, {}, Acceptance{declared, Write::rewrite}},
        {"200 to a resumed request rewrites", 200, full(), 1000, known, Acceptance{declared, Write::rewrite}},
        {"upper-case digest kept in lower case", 200, with(without(full(), "X-Zorvane-SHA256"), "X-Zorvane-SHA256", kUpperDigest),
         0, {}, Acceptance{declared, Write::rewrite}},
        {"Accept-Ranges none", 200, full("2000", "none"), 0, {}, Acceptance{{2000, kDigest, false}, Write::rewrite}},
        {"Accept-Ranges absent", 200, full("2000", std::nullopt), 0, {}, Acceptance{{2000, kDigest, false}, Write::rewrite}},
        {"Accept-Ranges list with spaces", 200, full("2000", "Bytes , none"), 0, {}, Acceptance{declared, Write::rewrite}},
        {"Accept-Ranges empty pieces", 200, full("2000", ",, bytes,"), 0, {}, Acceptance{declared, Write::rewrite}},
        {"a known range support stays", 200, full("2000", "none"), 0, known, Acceptance{declared, Write::rewrite}},
        {"headers absent: the known plan", 200, HttpHeaders{}, 0, known, Acceptance{known, Write::rewrite}},
        {"headers absent, no ranges known", 200, HttpHeaders{{"Accept-Ranges", "bytes"}}, 0, knownWithoutRanges,
         Acceptance{declared, Write::rewrite}},
        {"headers win over the known plan", 200, full("3000"), 0, known, Acceptance{{3000, kDigest, true}, Write::rewrite}},
        {"byte length with a plus sign", 200, full("+2000"), 0, {}, Acceptance{declared, Write::rewrite}},
        {"204 is a 2xx", 204, full(), 0, {}, Acceptance{declared, Write::rewrite}},

        // Partial answers: appended when they continue exactly where the file ends.
        {"206 continues", 206, with(full(), "Content-Range", "bytes 1000-1999/2000"), 1000, known,
         Acceptance{declared, Write::append}},
        {"206 total unknown", 206, with(full(), "Content-Range", "BYTES 1000-1999/*"), 1000, known,
         Acceptance{declared, Write::append}},
        {"206 range trimmed", 206, with(full(), "Content-Range", "  bytes 1000-1000/2000 "), 1000, known,
         Acceptance{declared, Write::append}},
        {"206 with no range asked", 206, with(full(), "Content-Range", "bytes 0-1999/2000"), 0, {},
         fail(206, "unexpected partial content")},
        {"206 without Content-Range", 206, full(), 1000, known, fail(206, "partial content missing Content-Range")},
        {"206 range without total", 206, with(full(), "Content-Range", "bytes 1000-1999"), 1000, known,
         fail(206, "partial content missing Content-Range")},
        {"206 range without end", 206, with(full(), "Content-Range", "bytes 1000-/2000"), 1000, known,
         fail(206, "partial content missing Content-Range")},
        {"206 unsatisfied form", 206, with(full(), "Content-Range", "bytes */2000"), 1000, known,
         fail(206, "partial content missing Content-Range")},
        {"206 other unit", 206, with(full(), "Content-Range", "items 1000-1999/2000"), 1000, known,
         fail(206, "partial content missing Content-Range")},
        {"206 starts one byte early", 206, with(full(), "Content-Range", "bytes 999-1999/2000"), 1000, known,
         fail(206, "partial content range does not match local bytes")},
        {"206 starts later", 206, with(full(), "Content-Range", "bytes 1500-1999/2000"), 1000, known,
         fail(206, "partial content range does not match local bytes")},
        {"206 ends before it starts", 206, with(full(), "Content-Range", "bytes 1000-999/2000"), 1000, known,
         fail(206, "partial content range does not match local bytes")},
        {"206 another total", 206, with(full(), "Content-Range", "bytes 1000-1999/2001"), 1000, known,
         fail(206, "partial content total does not match declared size")},
        {"206 total not a number", 206, with(full(), "Content-Range", "bytes 1000-1999/lots"), 1000, known,
         fail(206, "partial content total does not match declared size")},
        {"206 headers checked too", 206, with(full("0"), "Content-Range", "bytes 1000-1999/2000"), 1000, known,
         fail(206, "server byte-length header is missing")},

        // Declared length and digest.
        {"digest of 63 digits", 200, with(without(full(), "X-Zorvane-SHA256"), "X-Zorvane-SHA256", kDigest.substr(1)), 0, {},
         fail(200, "server SHA-256 header is invalid")},
        {"digest with a non-hex digit", 200,
         with(without(full(), "X-Zorvane-SHA256"), "X-Zorvane-SHA256", "g" + kDigest.substr(1)), 0, {},
         fail(200, "server SHA-256 header is invalid")},
        {"two digest fields", 200, with(full(), "X-Zorvane-SHA256", kDigest), 0, {}, fail(200, "server SHA-256 header is invalid")},
        {"digest missing", 200, without(full(), "X-Zorvane-SHA256"), 0, {}, fail(200, "server SHA-256 header is missing")},
        {"byte length missing", 200, without(full(), "X-Zorvane-Original-Bytes"), 0, {},
         fail(200, "server byte-length header is missing")},
        {"byte length 0", 200, full("0"), 0, known, fail(200, "server byte-length header is missing")},
        {"byte length -5", 200, full("-5"), 0, known, fail(200, "server byte-length header is missing")},
        {"byte length empty", 200, full(""), 0, known, fail(200, "server byte-length header is missing")},
        {"byte length not decimal", 200, full("0x10"), 0, {}, fail(200, "server byte-length header is missing")},
        {"byte length overflows", 200, full("9223372036854775808"), 0, {}, fail(200, "server byte-length header is missing")},

        // Statuses decided before any header is read.
        {"503 is retried", 503, full(), 0, {}, Error::retry(503)},
        {"425 is retried", 425, HttpHeaders{}, 1000, known, Error::retry(425)},
        {"416 first attempt", 416, full(), 0, {}, Error::restart(std::nullopt)},
        {"416 keeps the known plan", 416, HttpHeaders{}, 1000, known, Error::restart(known)},
        {"404", 404, full(), 0, {}, fail(404, "original download failed")},
        {"501 is no retry", 501, full(), 0, {}, fail(501, "original download failed")},
        {"a redirect not followed", 302, with(full(), "Location", "https://elsewhere.kestrune.test/x"), 0, {},
         fail(302, "original download failed")},
        {"304", 304, full(), 1000, known, fail(304, "original download failed")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            const Acceptance got = ZorvaneOriginalTransfer::checkResponse(row.status, row.headers, row.requestedStart, row.existing);
            ASSERT_TRUE(std::holds_alternative<Acceptance>(row.expected)) << "accepted: " << got.plan.expectedBytes;
            EXPECT_EQ(got, std::get<Acceptance>(row.expected));
        } catch (const Error& error) {
            ASSERT_TRUE(std::holds_alternative<Error>(row.expected)) << error.what();
            EXPECT_EQ(error, std::get<Error>(row.expected)) << error.what();
        }
    }
}

TEST(OriginalResponseCheck, RangeOnlyWhenTheServerResumesAndBytesAreMissing) {
    const Plan ranged{1048577, kDigest, true};
    const Plan whole{1048577, kDigest, false};
    struct Row {
        std::int64_t offset;
        std::optional<Plan> plan;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {1048576, ranged, "bytes=1048576-"},
        {1, ranged, "bytes=1-"},
        {0, ranged, std::nullopt},          // nothing on disk: a plain request
        {1048577, ranged, std::nullopt},    // complete: no request should be made at all
        {2000000, ranged, std::nullopt},    // more than declared
        {-1, ranged, std::nullopt},
        {1000, whole, std::nullopt},        // no range support: the file starts again
        {1000, std::nullopt, std::nullopt}, // nothing known of the server yet
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ZorvaneOriginalTransfer::rangeHeader(row.offset, row.plan), row.expected) << row.offset;
    }
}

}  // namespace
