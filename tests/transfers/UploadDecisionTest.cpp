// The pure decisions of the upload engine: identifiers, the server's status record, the reconcile
// decision and the walk over the server's chunk list.
#include "platform/crypto/Sha256.hpp"
#include "share-wire/WireObject.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "transfers/ZorvaneUploadAnswers.hpp"
#include "transfers/ZorvaneUploadIdentifiers.hpp"
#include "transfers/ZorvaneUploadReconcile.hpp"
#include "transfers/ZorvaneUploadResumeWalk.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace kestrune;

namespace {

using Action = ZorvaneUploadReconcileAction;
using Kind = ZorvaneUploadReconcileAction::Kind;
using FetchKind = ZorvaneUploadStatusFetchError::Kind;

std::string sha256Of(std::string_view text) {
    return hexLower(Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

const std::string kWhole = sha256Of("the whole file");

ZorvaneUploadState record(std::int64_t size) {
    ZorvaneUploadState state;
    state.size = size;
    state.wholeSha256 = kWhole;
    return state;
}

ZorvaneUploadServerStatus openStatus(std::int64_t expectedSize, std::int64_t chunkSize, std::int64_t totalChunks,
                                     std::vector<ZorvaneUploadServerChunk> chunks = {}) {
    ZorvaneUploadServerStatus status;
    status.uploadId = "u1";
    status.status = "open";
    status.expectedSize = expectedSize;
    status.chunkSize = chunkSize;
    status.totalChunks = totalChunks;
    status.chunks = std::move(chunks);
    return status;
}

ZorvaneUploadServerStatus withState(std::string word, bool terminal, bool inProgress = false, bool recoverable = false) {
    ZorvaneUploadServerStatus status = openStatus(10, 4, 3);
    status.status = std::move(word);
    status.terminal = terminal;
    status.finalizeInProgress = inProgress;
    status.recoverable = recoverable;
    return status;
}

TEST(UploadIdentifiers, RandomIdsIdentityKeysAndGoneFailures) {
    const std::string id = randomHex(16);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_TRUE(isLowerHex(id, 32));
    EXPECT_NE(randomHex(16), id);
    EXPECT_EQ(randomHex(0), "");

    // The separator keeps lists apart that would join into the same text.
    const std::set<std::string> keys = {uploadIdentityKey({"a", "b"}), uploadIdentityKey({"ab"}),
                                        uploadIdentityKey({"a", "", "b"}), uploadIdentityKey({})};
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_EQ(uploadIdentityKey({"ab"}), sha256Of("ab"));
    EXPECT_EQ(uploadIdentityKey({"a", "b"}), sha256Of(std::string_view("a\0b", 3)));
    EXPECT_EQ(uploadIdentityKey({}), sha256Of(""));

    const struct {
        std::optional<int> status;
        std::optional<std::string> code;
        bool gone;
    } rows[] = {
        {404, std::nullopt, true},
        {409, "upload_key_conflict", false},
        {std::nullopt, "upload_not_found", true},
        {409, "upload_not_open", true},
        {500, std::nullopt, false},
        {std::nullopt, std::nullopt, false},
        {410, "UPLOAD_NOT_OPEN", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isUploadGoneFailure(row.status, row.code), row.gone) << row.status.value_or(0) << row.code.value_or("");
    }
}

TEST(UploadServerStatus, DecodesStrictlyAndSurvivesHostileNumbers) {
    const nlohmann::json full = {
        {"upload_id", "u1"},       {"status", "open"},        {"expected_size", 10},
        {"chunk_size", 4},         {"total_chunks", 3},        {"received_chunks", 1},
        {"received_bytes", 4},     {"chunks", {{{"chunk_index", 0}, {"size", 4}, {"sha256", "AB"}}}},
        {"expired", false},        {"terminal", false},        {"finalize_in_progress", false},
        {"recoverable", false},    {"item_id", nullptr},
    };
    const auto status = ZorvaneUploadServerStatus::fromJson(full, "");
    EXPECT_EQ(status.chunks, (std::vector<ZorvaneUploadServerChunk>{{0, 4, "AB"}}));
    EXPECT_FALSE(status.itemId);
    EXPECT_FALSE(status.sha256);

    const struct {
        const char* name;
        const char* key;
        nlohmann::json value;  // null: the key is removed
    } broken[] = {
        {"missing chunk size", "chunk_size", nullptr},
        {"size as a string", "expected_size", "10"},
        {"flag as a number", "terminal", 0},
        {"fractional count", "total_chunks", 3.5},
        {"count beyond 64 bits", "total_chunks", std::numeric_limits<std::uint64_t>::max()},
        {"chunk without hash", "chunks", nlohmann::json::array({{{"chunk_index", 0}, {"size", 4}}})},
        {"item id as a number", "item_id", 7},
    };
    for (const auto& row : broken) {
        nlohmann::json document = full;
        if (row.value.is_null()) {
            document.erase(row.key);
        } else {
            document[row.key] = row.value;
        }
        EXPECT_THROW(ZorvaneUploadServerStatus::fromJson(document, ""), WireDecodingError) << row.name;
    }

    // The expected length of a chunk, and what overflows instead of wrapping.
    const auto geometry = openStatus(10, 4, 3);
    EXPECT_EQ(expectedChunkLength(geometry, 0), 4);
    EXPECT_EQ(expectedChunkLength(geometry, 2), 2);
    EXPECT_EQ(expectedChunkLength(geometry, 3), -2);
    EXPECT_EQ(expectedChunkLength(openStatus(0, 4, 1), 0), 0);
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(expectedChunkLength(openStatus(10, big, 3), 2));
    EXPECT_FALSE(expectedChunkLength(openStatus(-big, 4, 3), 2));
}

TEST(UploadAnswers, CreateAndFinalizeAnswersDecodeStrictly) {
    const auto create = ZorvaneUploadCreateResponse::fromJson(nlohmann::json::parse(R"({"upload_id":"u1","extra":1})"), "");
    EXPECT_EQ(create, (ZorvaneUploadCreateResponse{"u1", 0, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(ZorvaneUploadCreateResponse::fromJson(nlohmann::json::parse(R"({"chunk_size":null})"), "").chunkSize, 0);
    EXPECT_THROW(ZorvaneUploadCreateResponse::fromJson(nlohmann::json::parse(R"({"upload_id":5})"), ""),
                 WireDecodingError);
    EXPECT_THROW(ZorvaneUploadCreateResponse::fromJson(nlohmann::json::parse("[]"), ""), WireDecodingError);

    const auto finalize =
        ZorvaneUploadFinalizeResponse::fromJson(nlohmann::json::parse(R"({"item":{"id":"i1"},"sha256":"ab"})"), "");
    EXPECT_EQ(finalize, (ZorvaneUploadFinalizeResponse{"i1", "ab"}));
    EXPECT_FALSE(ZorvaneUploadFinalizeResponse::fromJson(nlohmann::json::parse(R"({"sha256":"ab"})"), "").itemID);
    for (const char* text : {R"({"item":{"id":"i1"}})", R"({"item":{},"sha256":"ab"})", R"({"item":"i1","sha256":"ab"})"}) {
        EXPECT_THROW(ZorvaneUploadFinalizeResponse::fromJson(nlohmann::json::parse(text), ""), WireDecodingError) << text;
    }
}

TEST(UploadReconcile, EveryServerStateMapsToOneAction) {
    const std::string upper = [] {
        std::string text = kWhole;
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    auto committed = [&](std::optional<std::string> sha, std::optional<std::string> item) {
        auto status = withState("committed", true);
        status.sha256 = std::move(sha);
        status.itemId = std::move(item);
        return status;
    };
    auto expiredOpen = openStatus(10, 4, 3);
    expiredOpen.expired = true;
    const auto big = std::numeric_limits<std::int64_t>::max();

    const struct {
        const char* name;
        std::int64_t localSize;
        ZorvaneUploadStatusResult result;
        Action expected;
    } rows[] = {
        {"no such upload", 10, ZorvaneUploadStatusFetchError(FetchKind::notFound), Action::of(Kind::restart)},
        {"signed out", 10, ZorvaneUploadStatusFetchError(FetchKind::auth), Action::of(Kind::failAuth)},
        {"passing failure", 10, ZorvaneUploadStatusFetchError(FetchKind::transient), Action::of(Kind::keepPending)},
        {"committed, hash in capitals", 10, committed(upper, "i1"), Action::committed("i1", kWhole)},
        {"committed without item", 10, committed(kWhole, std::nullopt), Action::committed(std::nullopt, kWhole)},
        {"committed without hash", 10, committed(std::nullopt, "i1"), Action::of(Kind::hashConflict)},
        {"committed other bytes", 10, committed(sha256Of("other"), "i1"), Action::of(Kind::hashConflict)},
        {"terminal open", 10, withState("open", true), Action::of(Kind::restart)},
        {"terminal stored", 10, withState("stored", true, false, true), Action::of(Kind::restart)},
        {"committed but not terminal", 10, withState("committed", false), Action::of(Kind::keepPending)},
        {"open, expired", 10, expiredOpen, Action::of(Kind::restart)},
        {"open, chunk 1 missing", 10, openStatus(10, 4, 3, {{0, 4, "x"}, {2, 2, "x"}}),
         Action::uploadMissingChunks({1})},
        {"open, last chunk too long", 10, openStatus(10, 4, 3, {{0, 4, "x"}, {2, 4, "x"}}),
         Action::uploadMissingChunks({1, 2})},
        {"open, all held", 10, openStatus(10, 4, 3, {{0, 4, "x"}, {1, 4, "x"}, {2, 2, "x"}}), Action::of(Kind::finalize)},
        {"open, later entry wins", 10, openStatus(10, 4, 3, {{0, 4, "x"}, {1, 4, "x"}, {2, 2, "x"}, {2, 3, "x"}}),
         Action::uploadMissingChunks({2})},
        {"open, no chunks", 10, openStatus(10, 4, 0), Action::of(Kind::finalize)},
        {"open empty upload, chunk held", 0, openStatus(0, 4, 1, {{0, 0, "x"}}), Action::of(Kind::finalize)},
        {"open empty upload, chunk missing", 0, openStatus(0, 4, 1), Action::uploadMissingChunks({0})},
        {"Open in capitals", 10, withState("Open", false), Action::of(Kind::keepPending)},
        {"assembling in progress", 10, withState("assembling", false, true, true), Action::of(Kind::keepPending)},
        {"stored, stalled and recoverable", 10, withState("stored", false, false, true), Action::of(Kind::finalize)},
        {"stored, not recoverable", 10, withState("stored", false), Action::of(Kind::keepPending)},
        {"unknown word", 10, withState("quarantined", false, false, true), Action::of(Kind::keepPending)},
        // The server's numbers never drive the client into sending on their own.
        {"endless chunk list", 10, openStatus(10, 4, 1'000'000'000'000), Action::of(Kind::keepPending)},
        {"negative chunk count", 10, openStatus(10, 4, -1), Action::of(Kind::keepPending)},
        {"chunk size zero", 10, openStatus(10, 0, 3), Action::of(Kind::keepPending)},
        {"chunk size above 16 MiB", 10, openStatus(10, 16 * 1024 * 1024 + 1, 1), Action::of(Kind::keepPending)},
        {"chunk size overflowing", 10, openStatus(10, big, 3), Action::of(Kind::keepPending)},
        {"size other than announced", 10, openStatus(12, 4, 3), Action::of(Kind::keepPending)},
        {"negative size", -5, openStatus(-5, 4, 3), Action::of(Kind::keepPending)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(reconcileUpload(record(row.localSize), row.result), row.expected) << row.name;
    }
}

// The walk with counting steps over a 10-byte file in chunks of 4.
struct WalkRun {
    std::vector<std::pair<std::int64_t, std::int64_t>> hashed;
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, bool>> steps;
    int finished = 0;

    ZorvaneUploadResumeResult walk(const ZorvaneUploadServerStatus& status, std::int64_t size,
                                   const std::map<std::int64_t, std::string>& localHashes) {
        return resumeFromServerChunks(
            status, size,
            {[&](std::int64_t offset, std::int64_t length) {
                 hashed.emplace_back(offset, length);
                 return localHashes.at(offset);
             },
             [&](std::int64_t index, std::int64_t offset, std::int64_t length, bool needsSend) {
                 steps.emplace_back(index, offset, length, needsSend);
             },
             [&] {
                 ++finished;
                 return ZorvaneUploadFinalizeOutcome{"i1", kWhole};
             }});
    }
};

TEST(UploadResumeWalk, HashesHeldChunksAndSendsOnlyMissingOrDifferentOnes) {
    const std::map<std::int64_t, std::string> local = {{0, sha256Of("c0")}, {4, sha256Of("c1")}, {8, sha256Of("c2")}};
    std::string upperC0 = local.at(0);
    for (char& c : upperC0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    using Step = std::tuple<std::int64_t, std::int64_t, std::int64_t, bool>;

    const struct {
        const char* name;
        std::vector<ZorvaneUploadServerChunk> chunks;
        std::vector<std::int64_t> sent;
        std::size_t hashes;
    } rows[] = {
        {"chunk 1 missing", {{0, 4, local.at(0)}, {2, 2, local.at(8)}}, {1}, 2},
        {"chunk 0 differs", {{0, 4, sha256Of("old")}, {2, 2, local.at(8)}}, {0, 1}, 2},
        {"hash in capitals matches", {{0, 4, upperC0}, {1, 4, local.at(4)}, {2, 2, local.at(8)}}, {}, 3},
        {"short hash is not trusted", {{0, 4, local.at(0).substr(1)}, {1, 4, local.at(4)}, {2, 2, local.at(8)}}, {0}, 2},
        {"wrong size is not hashed", {{0, 3, local.at(0)}, {1, 4, local.at(4)}, {2, 2, local.at(8)}}, {0}, 2},
        {"later entry wins", {{0, 4, local.at(0)}, {1, 4, local.at(4)}, {2, 2, local.at(8)}, {2, 2, sha256Of("x")}},
         {2}, 3},
        {"negative index ignored", {{-1, 4, local.at(0)}, {0, 4, local.at(0)}, {1, 4, local.at(4)}, {2, 2, local.at(8)}},
         {}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WalkRun run;
        const auto result = run.walk(openStatus(10, 4, 3, row.chunks), 10, local);
        EXPECT_EQ(result.sentIndices, row.sent);
        EXPECT_EQ(run.hashed.size(), row.hashes);
        ASSERT_EQ(run.steps.size(), 3u);
        EXPECT_EQ(run.steps[1], (Step{1, 4, 4, std::find(row.sent.begin(), row.sent.end(), 1) != row.sent.end()}));
        EXPECT_EQ(std::get<2>(run.steps[2]), 2);
        EXPECT_EQ(run.finished, 1);
        EXPECT_EQ(result.outcome, (ZorvaneUploadFinalizeOutcome{"i1", kWhole}));
    }

    // No chunks: finish at once. An empty file's one empty chunk is hashed and matches.
    WalkRun none;
    EXPECT_TRUE(none.walk(openStatus(10, 4, 0), 10, local).sentIndices.empty());
    EXPECT_TRUE(none.steps.empty());
    EXPECT_EQ(none.finished, 1);
    WalkRun empty;
    const std::string emptyHash = sha256Of("");
    EXPECT_TRUE(empty.walk(openStatus(0, 4, 1, {{0, 0, emptyHash}}), 0, {{0, emptyHash}}).sentIndices.empty());
    EXPECT_EQ(empty.steps, (std::vector<Step>{{0, 0, 0, false}}));
}

TEST(UploadResumeWalk, AStatusThatDoesNotFitTheFileRunsNoStep) {
    for (const auto& status : {openStatus(10, 4, 1'000'000'000'000), openStatus(10, 4, -3), openStatus(11, 4, 3),
                               openStatus(10, 0, 3), openStatus(10, std::numeric_limits<std::int64_t>::max(), 1)}) {
        WalkRun run;
        try {
            run.walk(status, 10, {});
            ADD_FAILURE() << "walked " << status.totalChunks << " chunks";
        } catch (const ZorvaneShareError& error) {
            EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::invalidResponse);
        }
        EXPECT_TRUE(run.steps.empty());
        EXPECT_EQ(run.finished, 0);
    }

    // A failing step ends the walk: nothing after it, no finish.
    WalkRun failing;
    EXPECT_THROW(resumeFromServerChunks(openStatus(10, 4, 3), 10,
                                        {[](std::int64_t, std::int64_t) { return std::string(); },
                                         [&](std::int64_t index, std::int64_t, std::int64_t, bool) {
                                             if (index == 1) throw std::runtime_error("send failed");
                                             failing.steps.emplace_back(index, 0, 0, true);
                                         },
                                         [&] {
                                             ++failing.finished;
                                             return ZorvaneUploadFinalizeOutcome{};
                                         }}),
                 std::runtime_error);
    EXPECT_EQ(failing.steps.size(), 1u);
    EXPECT_EQ(failing.finished, 0);
}

}  // namespace
