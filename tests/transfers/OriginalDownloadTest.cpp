// Original downloads against the real HTTPS test server: authorization, the attempts with range
// resume and back-off on the manual clock, the checks of length and digest, the move to the final
// name, and every fault script of the media route. Each case asserts what the server received.
#include "support/ShareClientFixture.hpp"
#include "support/FaultTesting.hpp"
#include "support/FileModes.hpp"
#include "support/FolderAge.hpp"
#include "support/HangGuard.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"
#include "support/ZorvaneUploadRoutes.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/crypto/Sha256.hpp"
#include "share-client/ZorvaneDownloadedOriginals.hpp"
#include "transfers/ZorvaneDownloadProgress.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

// Just over 3 MiB, 3145851 bytes, so the size is no multiple of the piece and cut sizes used below
// and the last piece is a short one.
constexpr std::size_t kItemBytes = 3 * 1024 * 1024 + 123;

// Built from the iterators, so bytes of value zero are kept instead of ending the string.
std::string textOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Lists the back-off a row expects, in the order the sleeps are recorded; an empty list stands for
// no retry at all.
std::vector<Duration> waits(std::initializer_list<double> seconds) {
    std::vector<Duration> result;
    for (const double value : seconds) {
        result.push_back(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value)));
    }
    return result;
}

// Holds one item of known bytes and digest and a signed-in client. Tests script the media route,
// run download() or downloadWhileMainRuns(), and compare the Outcome with the server's log, the
// clock's sleeps and the files left in the download folder.
class OriginalDownload : public ShareClientFixture {
protected:
    OriginalDownload() {
        mountLibraryRoutes(server, library);
        library.addSpace("space-1", "Photos", "owner");
        // The item's name contains "/" and ":" on purpose: neither may reach the file name as it
        // is. The item is parsed from the JSON that the route returns for it.
        item = ZorvaneShareItem::fromJson(downloads.addItem("space-1", "item-1", textOf(bytes), "Trip/Day 1:IMG_0001.HEIC"), "item");
    }

    void SetUp() override {
        client = makeClient();
        connectWithNewSession(*client);
        server.http().clearLog();
    }

    // Keeps a download's result, its error and its progress together, so that a test can check all
    // three after the run, whichever way it ended.
    struct Outcome {
        std::optional<fs::path> file;
        std::exception_ptr error;
        // Texts shown, in order, with their fractions.
        std::vector<std::pair<std::string, double>> shown;

        // Rethrows the stored error to find its type; success gives an empty text. The specific
        // types are caught first, since the std::exception handler would otherwise take any of
        // them derived from it.
        std::string errorText() const {
            if (!error) return {};
            try {
                std::rethrow_exception(error);
            } catch (const ZorvaneShareError& share) {
                return share.errorDescription();
            } catch (const CancellationError&) {
                return "cancelled";
            } catch (const std::exception& other) {
                return other.what();
            }
        }
        // The stage texts without the transfer percentages.
        std::vector<std::string> stages() const {
            // The space after the stage text tells the two apart: "Downloading original… 25%"
            // starts with it and is left out, while the bare "Downloading original…" is a stage
            // and stays.
            std::vector<std::string> result;
            for (const auto& [text, fraction] : shown) {
                if (text.rfind(std::string(ZorvaneDownloadProgress::downloading) + " ", 0) != 0) result.push_back(text);
            }
            return result;
        }
    };

    Outcome download() {
        Outcome outcome;
        try {
            outcome.file = runAdvancing<fs::path>([&] {
                return client->downloadOriginal(item, [&outcome](const std::string& text, double fraction) {
                    outcome.shown.emplace_back(text, fraction);
                });
            });
        } catch (...) {
            // Catches everything, because the tests tell share errors, cancellations and file
            // errors apart later.
            outcome.error = std::current_exception();
        }
        // Callbacks still queued for the main thread hold a reference to the local outcome, so
        // they have to run before it is returned. The last stage texts may arrive only here.
        drainMain();
        return outcome;
    }

    // The same with the main thread answering while the download runs, as in the application.
    Outcome downloadWhileMainRuns() {
        Outcome outcome;
        // Declared after outcome, which its callback refers to, so that the task is destroyed
        // first.
        Task<fs::path> task([&] {
            return client->downloadOriginal(item, [&outcome](const std::string& text, double fraction) {
                outcome.shown.emplace_back(text, fraction);
            });
        });
        // Runs the posted callbacks on this thread until the task is done. Nothing here advances
        // the manual clock, so a download that has to back off would wait until the guard time
        // ends; the tests with retries use download() instead.
        EXPECT_TRUE(mainExecutor.runUntil([&] { return task.isDone(); }, kHangGuard)) << "the download hung";
        try {
            outcome.file = task.value();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        drainMain();
        return outcome;
    }

    static fs::path folder() { return ZorvaneShareClient::downloadDirectory(); }
    static std::vector<std::string> filesInFolder() { return listTree(folder()); }

    // digest is computed from these bytes in its own initialiser, so the order of the two
    // declarations matters.
    std::vector<std::uint8_t> bytes = patternBytes(kItemBytes, 7);
    std::string digest = hexLower(Sha256::of(bytes));
    ZorvaneLibraryServerState library{std::string(HttpsTestServer::mediaHost)};
    ZorvaneDownloadRoutes downloads{server, library};
    ZorvaneShareItem item;
    std::unique_ptr<ZorvaneShareClient> client;
};

// The two shorter lists are beginnings of this one and tell where a failed download stopped.
const std::vector<std::string> kVerifiedStages{"Authorizing original\u2026", "Downloading original\u2026",
                                               "Verifying downloaded bytes\u2026", "Downloaded and SHA-256 verified."};
// Failures of status, headers, ranges and length all end here: the length is checked before the
// verification stage is announced.
const std::vector<std::string> kFailedInTransferStages{"Authorizing original\u2026", "Downloading original\u2026"};
// Only a digest that differs gets this far, as the bytes must be complete before they are
// verified.
const std::vector<std::string> kFailedInVerificationStages{"Authorizing original\u2026", "Downloading original\u2026",
                                                           "Verifying downloaded bytes\u2026"};

TEST_F(OriginalDownload, VerifiedOriginalGetsItsFinalNameAndEveryStage) {
    const Outcome outcome = downloadWhileMainRuns();
    ASSERT_FALSE(outcome.error) << outcome.errorText();
    ASSERT_TRUE(outcome.file);
    EXPECT_EQ(readFile(*outcome.file), bytes);
    EXPECT_EQ(outcome.file->parent_path(), folder());
    const std::string name = outcome.file->filename().string();
    // Eight characters and a hyphen come before the item's name, here 9 + 24 = 33 in all. The "/"
    // and the ":" of the name have each become "-", so the file lies directly in the folder.
    EXPECT_EQ(name.size(), 9 + std::string("Trip-Day 1-IMG_0001.HEIC").size()) << name;
    EXPECT_EQ(name.substr(8), "-Trip-Day 1-IMG_0001.HEIC");
    // Only the owner may read the original, and only the owner may enter the folder.
    EXPECT_EQ(modeOf(*outcome.file), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{name}) << "a part file was left";

    EXPECT_EQ(outcome.stages(), kVerifiedStages);
    // The indexing below needs the four stages to be there, so the test stops here if they are
    // not.
    ASSERT_GE(outcome.shown.size(), 4u);
    EXPECT_DOUBLE_EQ(outcome.shown.front().second, 0.04);
    EXPECT_DOUBLE_EQ(outcome.shown[1].second, 0.12);
    EXPECT_DOUBLE_EQ(outcome.shown.back().second, 1.0);
    // Percentages only between "Downloading" and "Verifying", never falling in one attempt.
    EXPECT_EQ(outcome.shown[outcome.shown.size() - 2].first, "Verifying downloaded bytes\u2026");
    // Transfer fractions run from 0.12, the value of the downloading stage, to 0.82, that of the
    // verifying stage, so the bar does not jump back when the stage changes.
    double last = 0.12;
    // Skips the first two and the last two stages. With exactly four entries the body does not
    // run; writing i + 2 on the left also avoids an unsigned subtraction.
    for (std::size_t i = 2; i + 2 < outcome.shown.size(); ++i) {
        EXPECT_EQ(outcome.shown[i].first.rfind("Downloading original\u2026 ", 0), 0u) << outcome.shown[i].first;
        EXPECT_GE(outcome.shown[i].second, last) << outcome.shown[i].first;
        EXPECT_LE(outcome.shown[i].second, 0.82);
        last = outcome.shown[i].second;
    }
    // One media request, and it carried no Range header.
    EXPECT_EQ(downloads.mediaRanges(), std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_EQ(downloads.authorizationRequests().size(), 1u);
    EXPECT_TRUE(clock.sleeps().empty());
    // Fault 6: nothing the client says carries the signed query.
    for (const auto& [text, fraction] : outcome.shown) EXPECT_EQ(text.find("token="), std::string::npos) << text;
}

// A server that sends small pieces, fast or slowly on the test's clock, to a main thread that runs
// every post at once: the transfer texts it gets are bounded by the time the transfer took and by
// the whole percentages, and the last one is 100%. A short real pause between pieces lets each
// reach the main thread on its own, as on a real network.
TEST_F(OriginalDownload, TransferTextsAreBoundedOnAPacedServer) {
    constexpr std::size_t kPiece = 16 * 1024;
    // Rounds up: 3145851 bytes make 192 full pieces of 16384 and one of 123 bytes, so 193.
    const std::size_t pieces = (kItemBytes + kPiece - 1) / kPiece;
    struct Row {
        const char* name;
        Duration perPiece;
    };
    const Row rows[] = {
        {"fast pieces: the interval bounds", 1ms},
        {"slow pieces: the percentages bound", 1s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each piece moves the manual clock by the row's step, so the transfer's length in clock
        // time does not depend on the machine. The step is copied into the callback, which runs
        // while the server is answering.
        downloads.scriptMedia({MediaAnswer::paced(kPiece, [this, step = row.perPiece] {
            clock.advance(step);
            std::this_thread::sleep_for(1ms);
        })});
        const Outcome outcome = downloadWhileMainRuns();
        ASSERT_FALSE(outcome.error) << outcome.errorText();
        EXPECT_EQ(outcome.stages(), kVerifiedStages);

        std::vector<std::string> percentages;
        for (const auto& [text, fraction] : outcome.shown) {
            if (text.rfind(std::string(ZorvaneDownloadProgress::downloading) + " ", 0) == 0) percentages.push_back(text);
        }
        // The producer is asked once more after the last piece.
        const Duration took = row.perPiece * static_cast<Duration::rep>(pieces + 1);
        // The first value needs no wait and the last is shown ahead of the next stage, hence the
        // 2; between them there is at most one text per interval. With 1 ms per piece the transfer
        // takes 194 ms, which at an interval of 100 ms allows 2 + 1 = 3 texts. With 1 s per piece
        // this bound is far above 101, the number of whole percentages from 0 to 100, so that one
        // applies.
        const std::size_t byTime = 2 + static_cast<std::size_t>(took / ZorvaneDownloadProgress::minimumInterval);
        EXPECT_LE(percentages.size(), std::min<std::size_t>(byTime, 101));
        // A set drops duplicates, so equal sizes mean that no percentage was repeated.
        EXPECT_EQ(std::set<std::string>(percentages.begin(), percentages.end()).size(), percentages.size())
            << "a percentage was shown twice";
        ASSERT_FALSE(percentages.empty());
        EXPECT_EQ(percentages.back(), "Downloading original\u2026 100%");
        // The last two entries are the verifying and verified stages, so the 100% must stand
        // directly before them.
        EXPECT_EQ(outcome.shown[outcome.shown.size() - 3].first, percentages.back()) << "the last value came late";
        std::filesystem::remove(*outcome.file);
    }
}

// Every fault script of the media route, and what the download makes of it.
TEST_F(OriginalDownload, FaultScriptsOfTheMediaRoute) {
    // The odd 5 bytes put the resume point off any round boundary. The second cut counts from
    // where the resumed body starts, so the third request asks from 1048581 + 716800 = 1765381,
    // still within the item.
    const std::size_t cut1 = 1024 * 1024 + 5;
    const std::size_t cut2 = 700 * 1024;
    const std::string range1 = "bytes=" + std::to_string(cut1) + "-";
    const std::string range12 = "bytes=" + std::to_string(cut1 + cut2) + "-";
    // Well formed at 64 hex digits, so it passes the header check and fails only when compared
    // with the digest of the bytes.
    const std::string otherDigest(64, 'a');
    std::string upperDigest = digest;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : upperDigest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string len = std::to_string(kItemBytes);
    using Ranges = std::vector<std::optional<std::string>>;
    struct Row {
        const char* name;
        // Without range support the client has nothing to resume from, so the request after a cut
        // carries no Range header and the body is written again from the start.
        bool rangeSupport;
        std::vector<MediaAnswer> script;
        // One entry per media request, in order; nullopt is a request without a Range header. Its
        // length is therefore also the expected number of attempts.
        Ranges ranges;
        std::vector<Duration> waits;
        // Empty: the download succeeds. Otherwise the error text, or its start when it ends in "…".
        std::string error;
        std::vector<std::string> stages;
    };
    // Cut transfers, 503 and 416 are tried again; a 206 that contradicts the local bytes or the
    // declared size ends the download at once, as do bad headers, a 404, a redirect and a wrong
    // length or digest. When the server ignores the Range, the whole body is taken from that same
    // answer, so there is one wait and no third request. After a 416 the next request starts from
    // zero. Five attempts are the limit: four 503s still succeed, a fifth is final.
    const Row rows[] = {
        {"truncated twice, with ranges", true,
         {MediaAnswer::truncatedAfter(cut1), MediaAnswer::truncatedAfter(cut2)},
         {std::nullopt, range1, range12}, waits({0.75, 1.5}), "", kVerifiedStages},
        {"truncated without ranges: written again from zero", false, {MediaAnswer::truncatedAfter(cut1)},
         {std::nullopt, std::nullopt}, waits({0.75}), "", kVerifiedStages},
        {"short but complete, without ranges", false,
         {MediaAnswer::withHeader("X-Zorvane-Original-Bytes", std::to_string(kItemBytes + 1))},
         {std::nullopt}, {}, "Integrity check failed: byte length " + len + " != " + std::to_string(kItemBytes + 1),
         kFailedInTransferStages},
        {"Range ignored: the whole body again", true, {MediaAnswer::truncatedAfter(cut1), MediaAnswer::rangeIgnored()},
         {std::nullopt, range1}, waits({0.75}), "", kVerifiedStages},
        {"Content-Range with another start", true,
         {MediaAnswer::truncatedAfter(cut1), MediaAnswer::withContentRange(MediaAnswer::ContentRange::otherStart)},
         {std::nullopt, range1}, waits({0.75}),
         "Zorvane Share returned HTTP 206: partial content range does not match local bytes", kFailedInTransferStages},
        {"Content-Range ending before its start", true,
         {MediaAnswer::truncatedAfter(cut1), MediaAnswer::withContentRange(MediaAnswer::ContentRange::endBeforeStart)},
         {std::nullopt, range1}, waits({0.75}),
         "Zorvane Share returned HTTP 206: partial content range does not match local bytes", kFailedInTransferStages},
        {"Content-Range with another total", true,
         {MediaAnswer::truncatedAfter(cut1), MediaAnswer::withContentRange(MediaAnswer::ContentRange::otherTotal)},
         {std::nullopt, range1}, waits({0.75}),
         "Zorvane Share returned HTTP 206: partial content total does not match declared size", kFailedInTransferStages},
        {"Content-Range missing", true,
         {MediaAnswer::truncatedAfter(cut1), MediaAnswer::withContentRange(MediaAnswer::ContentRange::missing)},
         {std::nullopt, range1}, waits({0.75}),
         "Zorvane Share returned HTTP 206: partial content missing Content-Range", kFailedInTransferStages},
        {"Content-Range total *", true,
         {MediaAnswer::truncatedAfter(cut1), MediaAnswer::withContentRange(MediaAnswer::ContentRange::starTotal)},
         {std::nullopt, range1}, waits({0.75}), "", kVerifiedStages},
        {"416: the part file restarts", true, {MediaAnswer::truncatedAfter(cut1), MediaAnswer::answer(416)},
         {std::nullopt, range1, std::nullopt}, waits({0.75, 1.5}), "", kVerifiedStages},
        {"four 503s", true,
         {MediaAnswer::answer(503), MediaAnswer::answer(503), MediaAnswer::answer(503), MediaAnswer::answer(503)},
         Ranges(5, std::nullopt), waits({0.75, 1.5, 3, 6}), "", kVerifiedStages},
        {"five 503s", true, std::vector<MediaAnswer>(5, MediaAnswer::answer(503)), Ranges(5, std::nullopt),
         waits({0.75, 1.5, 3, 6}), "Zorvane Share returned HTTP 503: download failed", kFailedInTransferStages},
        {"404 from the media host", true, {MediaAnswer::answer(404)}, {std::nullopt}, {},
         "Zorvane Share returned HTTP 404: original download failed", kFailedInTransferStages},
        {"a body that never ends", true, {MediaAnswer::neverEnding()}, {std::nullopt}, {},
         "Integrity check failed: byte length \u2026 != " + len, kFailedInTransferStages},
        {"a body longer than declared", true, {MediaAnswer::longerBy(4096)}, {std::nullopt}, {},
         "Integrity check failed: byte length \u2026 != " + len, kFailedInTransferStages},
        {"a redirect to a foreign host", true, {MediaAnswer::redirectedElsewhere()}, {std::nullopt}, {},
         "Zorvane Share returned HTTP 302: original download failed", kFailedInTransferStages},
        {"a digest of 63 digits", true, {MediaAnswer::withHeader("X-Zorvane-SHA256", digest.substr(1))}, {std::nullopt}, {},
         "Zorvane Share returned HTTP 200: server SHA-256 header is invalid", kFailedInTransferStages},
        {"a byte length of -5", true, {MediaAnswer::withHeader("X-Zorvane-Original-Bytes", "-5")}, {std::nullopt}, {},
         "Zorvane Share returned HTTP 200: server byte-length header is missing", kFailedInTransferStages},
        {"another digest", true, {MediaAnswer::withHeader("X-Zorvane-SHA256", otherDigest)}, {std::nullopt}, {},
         "Integrity check failed: SHA-256 " + digest + " != " + otherDigest, kFailedInVerificationStages},
        {"an upper-case digest", true, {MediaAnswer::withHeader("X-Zorvane-SHA256", upperDigest)},
         {std::nullopt}, {}, "", kVerifiedStages},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.http().clearLog();
        // The clock's record goes on across rows; the slice taken below starts here.
        const std::size_t sleepsBefore = clock.sleeps().size();
        downloads.setRangeSupport(row.rangeSupport);
        // Requests beyond the end of the script get the route's normal answer, which is how
        // "truncated twice" finishes with its third request.
        downloads.scriptMedia(row.script);

        const Outcome outcome = download();

        EXPECT_EQ(downloads.mediaRanges(), row.ranges);
        const auto allSleeps = clock.sleeps();
        EXPECT_EQ(std::vector<Duration>(allSleeps.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), allSleeps.end()), row.waits);
        EXPECT_EQ(outcome.stages(), row.stages);
        EXPECT_TRUE(downloads.elsewhereRequests().empty()) << "a request reached the foreign host";
        if (row.error.empty()) {
            // Stops before the file is dereferenced, as a failed download has none.
            ASSERT_FALSE(outcome.error) << outcome.errorText();
            EXPECT_EQ(readFile(*outcome.file), bytes);
            EXPECT_EQ(filesInFolder(), std::vector<std::string>{outcome.file->filename().string()});
            // The next row compares the whole content of the folder, so this row's file has to go.
            fs::remove(*outcome.file);
        } else {
            ASSERT_TRUE(outcome.error);
            const std::string text = outcome.errorText();
            // The received length is not fixed in advance for bodies that run too long, so "byte
            // length … != 3145851" is compared in two parts, before and after the ellipsis. Its
            // size is taken from the string because it is several bytes long in UTF-8.
            const auto ellipsis = row.error.find("\u2026");
            if (ellipsis == std::string::npos) {
                EXPECT_EQ(text, row.error);
            } else {
                EXPECT_EQ(text.substr(0, ellipsis), row.error.substr(0, ellipsis)) << text;
                const std::string tail = row.error.substr(ellipsis + std::string("\u2026").size());
                EXPECT_TRUE(text.ends_with(tail)) << text;
            }
            // Error texts can be shown or logged, so the signed query must not appear in them.
            EXPECT_EQ(text.find("token"), std::string::npos) << text;
            // No part file, and no final file: a final name always means a verified original.
            EXPECT_EQ(filesInFolder(), std::vector<std::string>{}) << "left behind";
        }
    }
}

// A cancelled download, or one whose session ended, leaves nothing behind, wherever it stood.
TEST_F(OriginalDownload, CancellationAtAnyStageRemovesThePartFile) {
    struct Row {
        const char* name;
        // Holds the download at the stage the row is about; the test then stops it there.
        std::function<void()> arrange;
        // Whether the stop is a sign-out rather than a cancelled task.
        bool signOut;
        std::vector<std::string> stages;
    };
    // The arrange functions capture this by reference and fill it for the held rows. The loop
    // reads it to decide what to wait for: a gate means a held request, none means a back-off.
    std::shared_ptr<TestGate> gate;
    // The held rows come last: a held request the server answers after the download ended must
    // not take a later row's scripted answer.
    const Row rows[] = {
        {"during the back-off", [&] { downloads.scriptMedia({MediaAnswer::answer(503)}); }, false, kFailedInTransferStages},
        {"signed out during the back-off", [&] { downloads.scriptMedia({MediaAnswer::answer(503)}); }, true,
         kFailedInTransferStages},
        {"while authorizing", [&] {
             gate = server.http().makeGate();
             server.http().script("GET", std::string(ZorvaneDownloadRoutes::authorizationPattern), {TestFault::hold(gate)});
         }, false, {"Authorizing original\u2026"}},
        {"while the media answer is awaited", [&] {
             gate = server.http().makeGate();
             server.http().script("GET", std::string(ZorvaneDownloadRoutes::mediaPattern), {TestFault::hold(gate)});
         }, false, kFailedInTransferStages},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The sign-out row leaves the client without a session, and the rows after it need one to
        // reach their stage.
        if (client->authenticatedTransport().isInvalidated()) connectWithNewSession(*client);
        server.http().clearLog();
        gate.reset();
        row.arrange();
        // Taken before the task starts; later, the first sleep might already be counted, and the
        // wait below would look for a second one.
        const std::size_t sleepsBefore = clock.sleeps().size();
        std::vector<std::string> shown;
        Task<fs::path> task([&] {
            return client->downloadOriginal(item, [&shown](const std::string& text, double) { shown.push_back(text); });
        });
        // Waits until the download really stands at the row's stage. Stopping it earlier would
        // leave that stage untested.
        if (gate) {
            ASSERT_TRUE(gate->waitForArrivals(1)) << "the request never arrived";
        } else {
            ASSERT_TRUE(clock.waitForSleeps(sleepsBefore + 1, kHangGuard)) << "the download never waited";
        }
        if (row.signOut) {
            // The session must end before the clock moves: the one scripted 503 is used up, so a
            // retry with a live session would succeed. Advancing by the recorded wait then wakes
            // the download, which finds itself signed out.
            client->invalidateSession();
            clock.advance(clock.sleeps().back());
        } else {
            task.cancel();
        }
        // Released only after the cancellation, so that the held answer cannot let the download go
        // on first; the server's handler is then free to finish.
        if (gate) gate->release();
        try {
            // Rethrows the task's error, so the next line is reached only if the download
            // succeeded after all.
            task.value();
            ADD_FAILURE() << "the download went on";
        } catch (const CancellationError&) {
        } catch (const ZorvaneShareError& error) {
            // A share error is accepted only after a sign-out, and then only of the kind
            // notAuthenticated. A cancelled task must end with CancellationError.
            EXPECT_TRUE(row.signOut) << error.errorDescription();
            EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::notAuthenticated) << error.errorDescription();
        }
        drainMain();
        // The main thread has not been running its queue during the download, so the texts are
        // complete only after the drain above.
        EXPECT_EQ(shown, row.stages);
        EXPECT_EQ(filesInFolder(), std::vector<std::string>{}) << "left behind";
    }
}

// The download folder is swept at each download and at start: a part file a killed process left
// and a verified original whose use ended go once a day old; younger ones, one in use and anything
// that is no regular file directly in the folder stay, and nothing outside it is touched.
TEST_F(OriginalDownload, DayOldFilesNotInUseAreSweptAtEachDownloadAndAtStart) {
    const TemporaryDirectory outside;
    // Converted to seconds so that a row can place its age just to either side of the limit.
    const auto day = std::chrono::duration_cast<std::chrono::seconds>(ZorvaneDownloadedOriginals::sweepAge);
    // Age alone decides for files not held, part files and finished ones alike: "just under a day"
    // stays by 60 s, while a part file an hour past the limit goes. A hold overrides even 30 days.
    const struct {
        const char* name;
        std::chrono::seconds age;
        bool held;
        bool stays;
    } rows[] = {
        {"0F0E0D0C-0000-4000-8000-000000000001.part", day + 3600s, false, false},
        {"0F0E0D0C-0000-4000-8000-000000000002.part", day - 3600s, false, true},
        {"1A2B3C4D-shared long ago.HEIC", 30 * day, false, false},
        {"2A2B3C4D-copied an hour ago.HEIC", 3600s, false, true},
        {"3A2B3C4D-just under a day.HEIC", day - 60s, false, true},
        {"4A2B3C4D-still on a share sheet.HEIC", 30 * day, true, true},
    };
    // Both ways into the sweep start from the same set of files and must leave the same ones.
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "at start" : "at a download");
        const fs::path downloadsFolder = folder();
        // A file counts as in use for as long as its Hold lives, so these are kept until the sweep
        // has been checked.
        std::vector<ZorvaneDownloadedOriginals::Hold> holds;
        for (const auto& row : rows) {
            writeFile(downloadsFolder / row.name, std::string("leftover"));
            setLastChanged(downloadsFolder / row.name, row.age);
            if (row.held) holds.push_back(ZorvaneDownloadedOriginals::hold(downloadsFolder / row.name));
        }
        // Old, but no regular file of the folder: a folder (with its file), a link to a file
        // outside, and that file.
        fs::create_directories(downloadsFolder / "ImmersiveViewer");
        writeFile(downloadsFolder / "ImmersiveViewer" / "kept.HEIC", std::string("loader's"));
        writeFile(outside / "elsewhere.HEIC", std::string("not ours"));
        fs::create_symlink(outside / "elsewhere.HEIC", downloadsFolder / "5A2B3C4D-link.HEIC");
        // Ages are set only once everything exists, because creating an entry in a folder renews
        // that folder's modification time.
        for (const fs::path& old : {downloadsFolder / "ImmersiveViewer" / "kept.HEIC", downloadsFolder / "ImmersiveViewer",
                                    outside / "elsewhere.HEIC", downloadsFolder / "5A2B3C4D-link.HEIC"}) {
            setLastChanged(old, 30 * day);
        }

        std::optional<fs::path> downloaded;
        if (atStart) {
            ZorvaneDownloadedOriginals::sweep();
        } else {
            const Outcome outcome = download();
            ASSERT_FALSE(outcome.error) << outcome.errorText();
            downloaded = outcome.file;
        }
        for (const auto& row : rows) {
            // Checked for each row, so a file removed too early fails as clearly as one left too
            // long.
            EXPECT_EQ(fs::exists(downloadsFolder / row.name), row.stays) << row.name;
        }
        EXPECT_TRUE(fs::exists(downloadsFolder / "ImmersiveViewer" / "kept.HEIC"));
        // Looks at the link itself; a plain exists would follow it and report on the file outside.
        EXPECT_TRUE(fs::is_symlink(downloadsFolder / "5A2B3C4D-link.HEIC"));
        EXPECT_EQ(textOf(readFile(outside / "elsewhere.HEIC")), "not ours");
        if (downloaded) {
            // The sweep made by a download must not take the original that the same download has
            // just delivered.
            EXPECT_TRUE(fs::exists(*downloaded));
        }

        // Its use ended, the held original goes with the next sweep.
        holds.clear();
        ZorvaneDownloadedOriginals::sweep();
        // Index 5 is the held row, so this has to follow if rows are added or moved.
        EXPECT_FALSE(fs::exists(downloadsFolder / rows[5].name));
        // Empties the folder, so that the second pass does not start with what the first one left.
        fs::remove_all(downloadsFolder);
        fs::remove(outside / "elsewhere.HEIC");
    }
}

// A full disk while the body is written ends the download with that error at once, not with a
// cancellation and not after retries, and the part file goes.
TEST_F(OriginalDownload, WriteFailureEndsWithTheFileError) {
    Outcome outcome;
    {
        // The limit of 1 MiB is reached partway through the item of 3 MiB, after the transfer has
        // begun. The inner block lifts it before the checks, so it affects only the download.
        const FileSizeLimit limit(1024 * 1024);
        outcome = download();
    }
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const fs::filesystem_error& error) {
        // Compares with the portable condition, so the check does not depend on the error code's
        // own category.
        EXPECT_EQ(error.code(), std::errc::file_too_large) << error.what();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not the file error: " << other.what();
    }
    // One request and no sleep show that a write failure is not treated like a broken transfer,
    // which would be tried again.
    EXPECT_EQ(downloads.mediaRequests().size(), 1u);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{}) << "left behind";
}

// A body longer than declared, or one that never ends, must not fill the disk before the checks
// after the transfer catch it: the part file never grows past the declared length. Files may
// not grow past it here either, so a byte more would fail the write instead.
TEST_F(OriginalDownload, BodiesPastTheDeclaredLengthNeverReachTheDisk) {
    const std::string len = std::to_string(kItemBytes);
    for (const auto& answer : {MediaAnswer::longerBy(64 * 1024), MediaAnswer::neverEnding()}) {
        downloads.scriptMedia({answer});
        Outcome outcome;
        {
            // Set to exactly the declared length: the full item can still be written, but not one
            // byte more.
            const FileSizeLimit limit(kItemBytes);
            outcome = download();
        }
        const std::string text = outcome.errorText();
        // A download that wrongly succeeded has an empty text and fails here; a write past the
        // limit would give the file error's text and fail as well.
        EXPECT_EQ(text.rfind("Integrity check failed: byte length ", 0), 0u) << text;
        EXPECT_TRUE(text.ends_with(" != " + len)) << text;
        EXPECT_EQ(downloads.mediaRequests().size(), 1u) << "retried";
        EXPECT_EQ(filesInFolder(), std::vector<std::string>{}) << "left behind";
        // The second body is counted from zero, so its check for a single request holds too.
        server.http().clearLog();
    }
}

// What the upload engine sent comes back whole: an upload in chunks, the item as the library
// lists it, and its original downloaded and verified against the server's digest.
TEST_F(OriginalDownload, UploadedFileDownloadsAndVerifies) {
    // Works on the same library state as the download routes, which is what lets an uploaded item
    // be listed and then downloaded.
    ZorvaneUploadRoutes uploads{server, library};
    // The file of 1 MiB and 7 bytes does not divide evenly: four full chunks and a last one of 7
    // bytes.
    uploads.setChunkSize(256 * 1024);
    const TemporaryDirectory sources;
    const fs::path source = sources / "Round trip.HEIC";
    // Size and seed differ from the fixture's own item, so receiving that item by mistake would
    // not pass the comparison.
    const std::vector<std::uint8_t> original = patternBytes(1024 * 1024 + 7, 11);
    writeFile(source, original);

    const ZorvaneUploadFinalizeOutcome uploaded = runAdvancing<ZorvaneUploadFinalizeOutcome>(
        [&] {
            ZorvaneUploadReceipt receipt = client->upload(source, "space-1", std::nullopt,
                                                          ZorvaneUploadSource::fileURL(source), [](const std::string&, double) {});
            receipt.acknowledge();
            return receipt.outcome();
        },
        true);
    // The digest reported for the upload must equal the one computed here, before anything is
    // downloaded; a mismatch then points at the upload.
    EXPECT_EQ(uploaded.sha256, hexLower(Sha256::of(original)));
    const auto listed = client->items("space-1", std::nullopt);
    // Searches by id because the space also holds the fixture's item.
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const ZorvaneShareItem& entry) { return entry.id == uploaded.itemId; });
    ASSERT_NE(found, listed.end()) << "the uploaded item is not listed";
    // download() works on this member, so replacing it directs the helper to the uploaded item.
    item = *found;

    const Outcome outcome = download();
    ASSERT_FALSE(outcome.error) << outcome.errorText();
    EXPECT_EQ(readFile(*outcome.file), original);
    // Only the end of the name is compared, since the characters before the hyphen are not known
    // in advance. The space in the source's name is kept.
    EXPECT_TRUE(outcome.file->filename().string().ends_with("-Round trip.HEIC")) << *outcome.file;
    EXPECT_EQ(outcome.stages(), kVerifiedStages);
}

}  // namespace
