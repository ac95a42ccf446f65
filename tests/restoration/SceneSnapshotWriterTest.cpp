// The snapshot files' writer: its order and coalescing on a writer of the test's own, and, on the
// process's writer, that a window's save leaves the thread at once while readers and removals of
// the same file still see the last save.
#include "restoration/SceneRestoration.hpp"
#include "restoration/SceneSnapshotWriter.hpp"

#include "support/TemporaryDirectory.hpp"
#include "support/TestGate.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;
using kestrune::testing::TemporaryDirectory;
using kestrune::testing::TestGate;

namespace fs = std::filesystem;

namespace {

// What the writes ran, in order; written from the writer's thread, read after it finished.
struct Journal {
    std::function<void()> note(std::string name) {
        return [this, name] {
            std::lock_guard lock(mutex);
            names.push_back(name);
        };
    }
    std::vector<std::string> read() {
        std::lock_guard lock(mutex);
        return names;
    }
    std::mutex mutex;
    std::vector<std::string> names;
};

}  // namespace

TEST(SceneSnapshotWriterTest, AWriteQueuedBehindAnotherOfItsFileReplacesItAndFilesKeepTheirTurn) {
    SceneSnapshotWriter writer;
    Journal journal;
    TestGate gate;
    writer.enqueue("a", [&] {
        gate.pass();
        journal.note("a1")();
    });
    ASSERT_TRUE(gate.waitForArrivals(1));
    writer.enqueue("a", journal.note("a2"));
    writer.enqueue("b", journal.note("b1"));
    writer.enqueue("a", journal.note("a3"));
    gate.release();
    writer.finishAll();
    // "a" went back in line behind "b" when its running write ended, and only its newest text ran.
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"a1", "b1", "a3"}));

    // A write that throws is dropped; the next still runs.
    writer.enqueue("a", [] { throw std::runtime_error("disk full"); });
    writer.enqueue("b", journal.note("b2"));
    writer.finish("b");
    EXPECT_EQ(journal.read().back(), "b2");
}

TEST(SceneSnapshotWriterTest, AWriterGoingAwayWritesWhatIsStillQueued) {
    Journal journal;
    TestGate gate;
    std::thread releaser;
    {
        SceneSnapshotWriter writer;
        writer.enqueue("a", [&] {
            gate.pass();
            journal.note("a")();
        });
        writer.enqueue("b", journal.note("b"));
        ASSERT_TRUE(gate.waitForArrivals(1));
        releaser = std::thread([&] { gate.release(); });
    }
    releaser.join();
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"a", "b"}));
}

TEST(SceneSnapshotWriterTest, AWindowsSaveLeavesAtOnceAndReadsAndRemovalsWaitForIt) {
    TemporaryDirectory directory;
    const std::string scene = "0D2C4E6A-1B3F-4A5C-9E7D-8F6A5B4C3D2E";
    const SceneSnapshotStore store(directory.path());
    SceneRestoration restoration(directory.path());
    restoration.bind(scene);
    restoration.activate("acct-A");

    // The process's writer is held on another file, so the window's save can only wait in line.
    auto hold = std::make_unique<TestGate>();
    SceneSnapshotWriter::shared().enqueue(directory.path() / "held", [gate = hold.get()] { gate->pass(); });
    ASSERT_TRUE(hold->waitForArrivals(1));
    restoration.update("acct-A", [](SceneSnapshot& s) { s.photoSort = "added"; });
    EXPECT_EQ(restoration.snapshot().photoSort, "added");
    EXPECT_FALSE(fs::exists(store.fileURL(scene))) << "the save ran on the window's thread";

    // Another store's read waits for the queued write instead of reading no file.
    auto read = std::async(std::launch::async, [&] { return store.load(scene, "acct-A"); });
    hold->release();
    const auto loaded = read.get();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->photoSort, "added");

    // Sign-out removes the file after the write queued before it, so no late write brings it back.
    hold = std::make_unique<TestGate>();
    SceneSnapshotWriter::shared().enqueue(directory.path() / "held", [gate = hold.get()] { gate->pass(); });
    ASSERT_TRUE(hold->waitForArrivals(1));
    restoration.update("acct-A", [](SceneSnapshot& s) { s.photoSort = "taken"; });
    auto signOut = std::async(std::launch::async, [&] { restoration.deactivateAccount(); });
    hold->release();
    signOut.get();
    SceneSnapshotWriter::shared().finishAll();
    EXPECT_FALSE(fs::exists(store.fileURL(scene)));
    EXPECT_FALSE(store.load(scene, "acct-A"));
}
