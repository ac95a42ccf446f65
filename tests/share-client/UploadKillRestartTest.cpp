// An upload process killed at each point where a crash hurts most, then started again on the same
// data folder, must still end with exactly one item of the file's bytes, without a second server
// upload and without sending more than the chunk it was in the middle of.
#include "platform/crypto/Sha256.hpp"
#include "support/HangGuard.hpp"
#include "support/ShareClientFixture.hpp"
#include "support/UploadStateRecords.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"
#include "support/ZorvaneUploadRoutes.hpp"
#include "transfers/ZorvaneUploadState.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

std::string fileSha256(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    Sha256 hash;
    std::vector<char> piece(1 << 20);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        hash.update(piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    return hexLower(hash.finish());
}

// The upload program, running; its stdout read line by line as it comes.
class UploadProcess {
public:
    explicit UploadProcess(const std::vector<std::string>& arguments) {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        std::vector<std::string> all{KESTRUNE_UPLOAD_ONCE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, all.front().c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        if (spawned != 0) {
            ::close(pipeEnds[0]);
            throw std::runtime_error("cannot start the upload program");
        }
        reader_ = std::thread([this, fd = pipeEnds[0]] { readLines(fd); });
    }
    ~UploadProcess() {
        if (!exited_) kill();
        reader_.join();
    }

    pid_t pid() const { return pid_; }

    // Whether a line starting with `prefix` came before stdout closed.
    bool waitForLine(const std::string& prefix) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kHangGuard, [&] { return closed_ || hasLineLocked(prefix); });
        return hasLineLocked(prefix);
    }

    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }

    // The wait status once the process ended; one that runs past the hang guard is killed.
    int wait() {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (!exited_) {
            int status = 0;
            const pid_t ended = ::waitpid(pid_, &status, std::chrono::steady_clock::now() < deadline ? WNOHANG : 0);
            if (ended == pid_ || ended < 0) {
                status_ = status;
                exited_ = true;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return status_;
    }

    // Stops the process where it is; false when it had ended instead.
    bool pause() {
        ::kill(pid_, SIGSTOP);
        int status = 0;
        if (::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status)) return true;
        status_ = status;
        exited_ = true;
        return false;
    }
    void resume() { ::kill(pid_, SIGCONT); }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    bool hasLineLocked(const std::string& prefix) const {
        for (const auto& line : lines_) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    void readLines(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, end));
                changed_.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
    std::thread reader_;
};

// How many bytes a process has read so far, through any call.
std::uint64_t bytesRead(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

bool holdsOpen(pid_t pid, const fs::path& file) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored) == file) return true;
    }
    return false;
}

// Where the first run is stopped, and what the server does with the request it held once the
// client is gone.
enum class KillPoint {
    wholeFileHash,
    createHeldBeforeServerActs,
    createAnsweredAnswerLost,
    midChunkBody,
    chunkStoredNotAnswered,
    betweenChunks,
    finalizeHeldBeforeCommit,
    finalizeHeldAfterCommit,
    // The commit saved and reported, the outcome not yet handed back.
    storedReported,
    // The outcome handed back and written out, not yet acknowledged.
    resultNotAcknowledged,
};

struct KillCase {
    const char* name;
    KillPoint point;
    // The record the first run left on disk, if any.
    std::optional<ZorvaneUploadPhase> phaseAtKill;
    // Chunks sent again after the restart that the first run had already begun to send.
    std::size_t resent;
};

void PrintTo(const KillCase& row, std::ostream* out) { *out << row.name; }

class UploadKillRestartTest : public ShareClientFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    static constexpr std::int64_t kChunk = 256 << 10;
    // The whole-file hash must take long enough to be caught while it runs.
    static constexpr std::int64_t kLargeChunk = 16 << 20;

    UploadKillRestartTest() { mountLibraryRoutes(server, uploads.library()); }

    std::unique_ptr<UploadProcess> start(const fs::path& file, std::optional<std::string> stopAt = std::nullopt) {
        std::vector<std::string> arguments{std::to_string(server.http().port()),
                                           server.http().caCertificateFile().string(),
                                           fixtureRoots.root().string(),
                                           session,
                                           file.string(),
                                           "space-1"};
        if (stopAt) arguments.push_back(*stopAt);
        return std::make_unique<UploadProcess>(arguments);
    }

    // The chunk indexes of the PUTs in the server's log.
    std::vector<std::int64_t> chunkPuts() const {
        std::vector<std::int64_t> indexes;
        for (const auto& request : const_cast<ZorvaneTestServer&>(server).http().requests()) {
            const auto at = request.path.rfind("/chunks/");
            if (request.method == "PUT" && at != std::string::npos) indexes.push_back(std::stoll(request.path.substr(at + 8)));
        }
        return indexes;
    }
    std::size_t requestsTo(const std::string& method, const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : const_cast<ZorvaneTestServer&>(server).http().requests()) {
            if (request.method == method && request.path == path) ++count;
        }
        return count;
    }

    std::vector<ZorvaneUploadState> records() const {
        return uploadStateRecords(ZorvaneShareClient::transferStoreDirectory());
    }

    // Stops the process while it hashes the whole file: it holds the file open and has not read
    // all of it yet.
    void killDuringWholeFileHash(UploadProcess& process, const fs::path& file, std::uint64_t size) {
        ASSERT_TRUE(process.waitForLine("progress 0.005000 Preparing")) << "the upload never began";
        const std::uint64_t before = bytesRead(process.pid());
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(process.pause()) << "the upload ended before the kill";
            const std::uint64_t read = bytesRead(process.pid()) - before;
            if (holdsOpen(process.pid(), file) && read > 0 && read < size) {
                process.kill();
                return;
            }
            process.resume();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        FAIL() << "the whole-file hash was never caught running";
    }

    ZorvaneUploadRoutes uploads{server};
    std::string session = server.signIn("acct-1");
    TemporaryDirectory files;
};

TEST_P(UploadKillRestartTest, RestartAfterAKillEndsWithOneItemOfTheFilesBytes) {
    const KillCase& row = GetParam();
    const bool large = row.point == KillPoint::wholeFileHash;
    const std::int64_t chunkSize = large ? kLargeChunk : kChunk;
    const std::int64_t size = 2 * chunkSize + chunkSize / 2;  // two whole chunks and a short last one
    uploads.setChunkSize(chunkSize);
    const fs::path file = files / "movie.mov";
    writeFile(file, patternBytes(static_cast<std::size_t>(size), 7));
    const std::string sha256 = fileSha256(file);

    // The first run stops at the gate; once it is killed, the held request either goes on
    // (the server acts for a client that is gone) or is dropped before the server acts.
    const auto gate = server.http().makeGate();
    bool serverGoesOn = true;
    ZorvaneUploadRoutes::Hooks hooks;
    auto holdAt = [gate](std::int64_t wanted) {
        return [gate, wanted](const std::string&, std::int64_t index) {
            if (index == wanted) gate->pass();
        };
    };
    switch (row.point) {
        case KillPoint::wholeFileHash:
            // Should the hash end before the kill, nothing may still reach the server.
            server.http().script("POST", ZorvaneUploadRoutes::createPattern, {TestFault::hold(gate)});
            serverGoesOn = false;
            break;
        case KillPoint::createHeldBeforeServerActs:
            server.http().script("POST", ZorvaneUploadRoutes::createPattern, {TestFault::hold(gate)});
            serverGoesOn = false;
            break;
        case KillPoint::createAnsweredAnswerLost:
            hooks.created = [gate](const std::string&, const std::string&) { gate->pass(); };
            break;
        case KillPoint::midChunkBody:
            // The connection ends part-way whatever the kernel still had buffered.
            hooks.chunkBodyBytes = kChunk / 4;
            hooks.chunkBodyPartWay = holdAt(1);
            server.http().script("PUT", ZorvaneUploadRoutes::chunkPattern,
                                 {TestFault::pass(), TestFault::dropInBody(kChunk / 2)});
            break;
        case KillPoint::chunkStoredNotAnswered:
            hooks.chunkStored = holdAt(1);
            break;
        case KillPoint::betweenChunks:
            server.http().script("PUT", ZorvaneUploadRoutes::chunkPattern, {TestFault::pass(), TestFault::hold(gate)});
            serverGoesOn = false;
            break;
        case KillPoint::finalizeHeldBeforeCommit:
            server.http().script("POST", ZorvaneUploadRoutes::finalizePattern, {TestFault::hold(gate)});
            serverGoesOn = false;
            break;
        case KillPoint::finalizeHeldAfterCommit:
            hooks.committed = [gate](const std::string&, const std::string&) { gate->pass(); };
            break;
        case KillPoint::storedReported:
        case KillPoint::resultNotAcknowledged:
            break;
    }
    uploads.setHooks(hooks);

    // ---- the first run, killed at the point ----
    {
        const bool stored = row.point == KillPoint::storedReported;
        const bool result = row.point == KillPoint::resultNotAcknowledged;
        const auto first = start(file, stored   ? std::optional<std::string>("Stored")
                                       : result ? std::optional<std::string>("ok")
                                                : std::nullopt);
        if (row.point == KillPoint::wholeFileHash) {
            killDuringWholeFileHash(*first, file, static_cast<std::uint64_t>(size));
        } else if (stored || result) {
            // The program stops itself right after the line.
            ASSERT_TRUE(first->waitForLine(stored ? "progress 1.000000 Stored" : "ok "))
                << "the upload never committed";
            ASSERT_TRUE(first->pause()) << "the upload ended before the kill";
            first->kill();
        } else {
            ASSERT_TRUE(gate->waitForArrivals(1)) << "the upload never reached the kill point";
            first->kill();
        }
        ASSERT_TRUE(WIFSIGNALED(first->wait())) << "the first run ended on its own";
    }
    if (serverGoesOn) {
        gate->release();
    } else {
        gate->close();
    }
    // The server has finished with the dead client's request before anything else arrives.
    const auto settled = std::chrono::steady_clock::now() + kHangGuard;
    while (gate->waiting() > 0 && std::chrono::steady_clock::now() < settled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    uploads.setHooks({});
    server.http().clearScripts();

    const auto atKill = records();
    if (row.phaseAtKill) {
        ASSERT_EQ(atKill.size(), 1u);
        EXPECT_EQ(atKill.front().phase, *row.phaseAtKill);
    } else {
        EXPECT_TRUE(atKill.empty()) << "a record was saved before the kill";
        EXPECT_EQ(requestsTo("POST", "/api/uploads"), 0u) << "the create left before the kill";
    }
    const auto firstPuts = chunkPuts();
    server.http().clearLog();

    // ---- the restart on the same data folder ----
    const auto second = start(file);
    const int ended = second->wait();
    ASSERT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ::testing::PrintToString(second->lines());
    ASSERT_TRUE(second->waitForLine("ok "));
    // The result is the last line: no report follows it.
    const std::string last = second->lines().back();

    // Exactly one item, holding the file's bytes.
    const auto items = uploads.library().spaceItems("space-1");
    ASSERT_EQ(items.size(), 1u);
    const auto content = uploads.library().itemContent(items.front());
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(fileSha256(content->path), sha256);
    EXPECT_EQ(last, "ok " + items.front() + " " + sha256);

    // One server upload, under the key of the record that survived the kill.
    const auto serverUploads = uploads.uploads("acct-1");
    ASSERT_EQ(serverUploads.size(), 1u);
    if (!atKill.empty()) {
        EXPECT_EQ(serverUploads.front().uploadKey, atKill.front().uploadKey);
    }
    for (const auto& chunk : serverUploads.front().chunks) {
        const std::set<std::string> copies(chunk.storedSha256s.begin(), chunk.storedSha256s.end());
        EXPECT_EQ(copies.size(), 1u) << "chunk " << chunk.index << " was stored with different bytes";
    }

    // Only the chunk in flight at the kill goes again.
    std::size_t resent = 0;
    for (const auto index : chunkPuts()) {
        if (std::find(firstPuts.begin(), firstPuts.end(), index) != firstPuts.end()) ++resent;
    }
    EXPECT_EQ(resent, row.resent);
    EXPECT_LE(resent, 1u);

    // The caller has its outcome: no record is left to adopt it again.
    EXPECT_TRUE(records().empty());
}

using Phase = ZorvaneUploadPhase;

INSTANTIATE_TEST_SUITE_P(
    KillPoints, UploadKillRestartTest,
    ::testing::Values(KillCase{"DuringTheWholeFileHash", KillPoint::wholeFileHash, std::nullopt, 0},
                      KillCase{"CreateHeldBeforeTheServerActs", KillPoint::createHeldBeforeServerActs, Phase::creating, 0},
                      KillCase{"CreateActedAnswerLost", KillPoint::createAnsweredAnswerLost, Phase::creating, 0},
                      KillCase{"MidChunkBody", KillPoint::midChunkBody, Phase::uploading, 1},
                      KillCase{"ChunkStoredNotAnswered", KillPoint::chunkStoredNotAnswered, Phase::uploading, 0},
                      KillCase{"BetweenChunks", KillPoint::betweenChunks, Phase::uploading, 1},
                      KillCase{"FinalizeHeldBeforeCommit", KillPoint::finalizeHeldBeforeCommit, Phase::finalizing, 0},
                      KillCase{"FinalizeHeldAfterCommit", KillPoint::finalizeHeldAfterCommit, Phase::finalizing, 0},
                      KillCase{"AfterTheStoredReport", KillPoint::storedReported, Phase::committed, 0},
                      KillCase{"AfterTheResultBeforeItsAcknowledgement", KillPoint::resultNotAcknowledged,
                               Phase::committed, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::testing
