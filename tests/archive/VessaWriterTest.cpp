/*
 * Exercises the Vessa archive writer through what it leaves on disk, returns, reports and throws.
 * Each test writes two source files into its own temporary directory with makeInput and hands them
 * to writeVessaArchive. The progress callback doubles as a hook into the running write: tests
 * compare the reported fraction with 0.25, 0.40 or 0.45 to change a source, hold the thread or
 * line up rivals at a known stage. Those fractions are therefore a contract with the writer. After
 * success or failure the directory tree is listed, so a stray temporary file fails the test as
 * surely as a wrong archive.
 */
#include "ArchiveFixtures.hpp"
#include "archive/KestruneError.hpp"
#include "archive/VessaReader.hpp"
#include "archive/VessaWriter.hpp"
#include "platform/concurrency/Task.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <barrier>
#include <csignal>
#include <ctime>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// Stores both payloads under folder and returns an input that refers to them by path. The bytes
// are not part of the input, so a test can still change a source file while the writer is at work.
// Callers that need several inputs must pass different folders, because the two file names are
// fixed.
VessaArchiveInput makeInput(const fs::path& folder, const std::vector<std::uint8_t>& photo,
                            const std::vector<std::uint8_t>& video) {
    fs::create_directories(folder);
    writeFile(folder / "photo.payload", photo);
    writeFile(folder / "paired-video.payload", video);
    VessaArchiveInput input;
    // Seconds since 1970 with a half second on top. The first test expects 2024-05-01T12:34:56Z in
    // the manifest, so the fraction is dropped there and not rounded up to 12:34:57.
    input.asset.creationDate = Date{1714566896.5};
    input.asset.location = VessaLocation{-33.8568, 151.2153};
    input.photo = {VessaResourceRole::photo, "photo", "IMG_0001.HEIC", "public.heic", folder / "photo.payload"};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_0001.MOV", "com.apple.quicktime-movie",
                         folder / "paired-video.payload"};
    return input;
}

// Copies count bytes starting at from. There is no range check: from + count must not exceed
// bytes.size(), which callers establish beforehand by asserting the total size.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// The stream is a temporary that is flushed and closed at the end of the statement, so the added
// bytes are in the file before a progress hook returns to the writer.
void appendTo(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Blocks the writer's thread inside a progress report until its task is cancelled.
struct CancelPoint {
    // Tells the test thread that the writer has arrived. A promise can be fulfilled once only; a
    // second set_value would throw into the writer, which is what the fired flag prevents.
    std::promise<void> reached;
    std::mutex mutex;
    // The _any variant is needed because its wait accepts a stop token; std::condition_variable
    // has no such overload.
    std::condition_variable_any wakeUp;
    bool fired = false;

    // Must be called on the task's own thread, since the stop token is looked up there. The first
    // call blocks; later calls, such as further progress reports in the same range, return at
    // once.
    void holdUntilCancelled() {
        std::unique_lock lock(mutex);
        if (fired) return;
        fired = true;
        reached.set_value();
        // The predicate stays false, so spurious wake-ups go back to waiting and a stop request is
        // the one way out. A stop requested before the wait begins is noticed as well, so
        // cancelling right after reached is signalled cannot be missed.
        wakeUp.wait(lock, currentStopToken(), [] { return false; });
    }
};

}  // namespace

// Reads the finished file without VessaReader: the header is parsed raw, the manifest by the JSON
// library, and the payloads are cut out by hand. An error shared by writer and reader would
// therefore still show.
TEST(VessaWriter, WritesAnArchiveThatAnIndependentReadFindsByteForByte) {
    TemporaryDirectory dir;
    const auto photo = patternBytes(5 * 1024 * 1024 + 3, 21);  // more than one chunk
    const auto video = patternBytes(3 * 1024 * 1024 + 5, 22);
    const VessaArchiveInput input = makeInput(dir / "sources", photo, video);
    fs::create_directory(dir / "out");
    std::vector<double> progress;
    const auto report = writeVessaArchive(input, dir / "out" / "IMG_0001.vessa", [&](double f) { progress.push_back(f); });

    const auto bytes = readFile(dir / "out" / "IMG_0001.vessa");
    const RawHeader header = parseRawHeader(bytes);
    EXPECT_EQ(header.signature, "KESTVESS");
    EXPECT_EQ(header.major, 1);
    EXPECT_EQ(header.minor, 0);
    EXPECT_EQ(header.flags, 0u);
    // The layout is a 24-byte header, the manifest, the photo and then the video, with nothing
    // between or after them. This has to be fatal, because the slices below would run past the end
    // of a shorter file.
    ASSERT_EQ(bytes.size(), 24 + header.manifestLength + photo.size() + video.size());
    const auto manifestBytes = slice(bytes, 24, header.manifestLength);
    const auto manifest = nlohmann::json::parse(manifestBytes.begin(), manifestBytes.end());
    // Offsets count from the start of the payload, not of the file: the photo is at 0 and the
    // video at 5 * 1024 * 1024 + 3 = 5242883. Parsed values are compared, so key order and white
    // space in the manifest do not matter.
    const nlohmann::json expected = {
        {"format", "Kestrune Vessa"},
        {"version", {{"major", 1}, {"minor", 0}}},
        {"asset", {{"creationDate", "2024-05-01T12:34:56Z"}, {"location", {{"latitude", -33.8568}, {"longitude", 151.2153}}}}},
        {"resources",
         {{{"role", "photo"},
           {"phAssetResourceType", "photo"},
           {"originalFilename", "IMG_0001.HEIC"},
           {"uniformTypeIdentifier", "public.heic"},
           {"offset", 0},
           {"length", photo.size()},
           {"sha256", sha256HexOf(photo)}},
          {{"role", "pairedVideo"},
           {"phAssetResourceType", "pairedVideo"},
           {"originalFilename", "IMG_0001.MOV"},
           {"uniformTypeIdentifier", "com.apple.quicktime-movie"},
           {"offset", photo.size()},
           {"length", video.size()},
           {"sha256", sha256HexOf(video)}}}},
    };
    EXPECT_EQ(manifest, expected);
    const std::size_t payloadStart = 24 + header.manifestLength;
    EXPECT_EQ(slice(bytes, payloadStart, photo.size()), photo);
    EXPECT_EQ(slice(bytes, payloadStart + photo.size(), video.size()), video);

    EXPECT_EQ(report, (VessaVerificationReport{"VERIFIED",
                                               {{VessaResourceRole::photo, photo.size(), sha256HexOf(photo)},
                                                {VessaResourceRole::pairedVideo, video.size(), sha256HexOf(video)}}}));
    // The listing names the archive alone, which shows that no temporary file outlives a
    // successful write.
    EXPECT_EQ(listTree(dir / "out"), std::vector<std::string>{"IMG_0001.vessa"});

    // Three opening reports, at least one more in the middle, then 0.85 and 1.0 make six. The
    // check is fatal because the lines below index from both ends.
    ASSERT_GE(progress.size(), 6u);
    // Compared exactly on purpose: hooks in the other tests test for 0.25, 0.40 and 0.45 with ==,
    // and would never fire if the writer reported a slightly different double.
    EXPECT_EQ(std::vector<double>(progress.begin(), progress.begin() + 3), (std::vector<double>{0.25, 0.40, 0.45}));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress[progress.size() - 2], 0.85);
    EXPECT_EQ(progress.back(), 1.0);
}

// Runs a table of failing writes. Each must raise the expected error and leave the directory as it
// was after the case was set up.
TEST(VessaWriter, EveryFailureLeavesNothingBehind) {
    const auto photo = patternBytes(4096, 31);
    const auto video = patternBytes(8192, 32);
    struct Case {
        const char* what;
        // Prepares the case; may change the input and the destination and install a progress hook.
        std::function<void(const fs::path& out, VessaArchiveInput&, fs::path& destination, VessaWriteProgress&)> setUp;
        // The value "*" marks the case whose message contains the full destination path. That path
        // is known only once the temporary directory exists, so the text is built in the catch
        // block.
        std::string description;  // empty: a platform error is expected
    };
    const Case cases[] = {
        {"destination is a file, sources not looked at",
         [](const fs::path& out, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             // The existing file gets known content so that the loop can also prove it was not
             // overwritten. The missing video would raise a different error if the sources were
             // opened before the destination was checked.
             writeFile(out / "a.vessa", "precious");
             input.pairedVideo.fileURL = out / "missing";
         },
         "DESTINATION_EXISTS: a.vessa"},
        {"destination is a dangling link",
         [](const fs::path& out, VessaArchiveInput&, fs::path&, VessaWriteProgress&) {
             // A check that follows links would report this path as free, since the target does
             // not exist. The link itself has to count as an existing destination.
             fs::create_symlink(out / "nowhere", out / "a.vessa");
         },
         "DESTINATION_EXISTS: a.vessa"},
        {"destination is a folder",
         [](const fs::path& out, VessaArchiveInput&, fs::path&, VessaWriteProgress&) {
             fs::create_directory(out / "a.vessa");
         },
         "DESTINATION_EXISTS: a.vessa"},
        {"sources swapped",
         [](const fs::path&, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             std::swap(input.photo, input.pairedVideo);
         },
         "INVALID_RESOURCE_TABLE: Vessa v1 requires photo followed by pairedVideo."},
        {"photo of another resource type",
         [](const fs::path&, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             // Differs from the accepted "photo" in case alone, so the comparison must be
             // case-sensitive.
             input.photo.phAssetResourceType = "Photo";
         },
         "INVALID_RESOURCE_TABLE: Vessa v1 requires photo followed by pairedVideo."},
        {"empty type",
         [](const fs::path&, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             input.pairedVideo.uniformTypeIdentifier.clear();
         },
         "INVALID_RESOURCE_TABLE: Resource metadata must not be empty."},
        {"empty name",
         [](const fs::path&, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             input.photo.originalFilename.clear();
         },
         "INVALID_RESOURCE_TABLE: Resource metadata must not be empty."},
        {"video missing",
         [](const fs::path& out, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             input.pairedVideo.fileURL = out / "missing.mov";
         },
         ""},
        {"photo is a folder",
         [](const fs::path& out, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             fs::create_directory(out / "photo-folder");
             input.photo.fileURL = out / "photo-folder";
         },
         "IO_FAILURE: Expected a regular file at photo-folder."},
        {"empty photo",
         [](const fs::path& out, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             writeFile(out / "empty", std::string());
             input.photo.fileURL = out / "empty";
         },
         "INVALID_RESOURCE_TABLE: photo metadata is invalid."},
        {"latitude not finite",
         [](const fs::path&, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             input.asset.location->latitude = std::numeric_limits<double>::infinity();
         },
         "INVALID_MANIFEST: The manifest could not be encoded: The latitude is not a finite number."},
        {"manifest above 16 MiB",
         [](const fs::path&, VessaArchiveInput& input, fs::path&, VessaWriteProgress&) {
             // The name alone is 16 * 1024 * 1024 = 16777216 bytes, the whole limit; the rest of
             // the manifest takes it over.
             input.photo.originalFilename = std::string(16 * 1024 * 1024, 'n');
         },
         "INVALID_MANIFEST: The manifest exceeds the v1 size limit."},
        {"destination folder missing",
         [](const fs::path& out, VessaArchiveInput&, fs::path& destination, VessaWriteProgress&) {
             destination = out / "missing folder" / "a.vessa";
         },
         "*"},
        {"video grows after hashing",
         [](const fs::path&, VessaArchiveInput& input, fs::path&, VessaWriteProgress& progress) {
             // The path is copied into the hook, which runs after setUp has returned.
             progress = [url = input.pairedVideo.fileURL](double f) {
                 // At 0.40 the length and hash are already taken but the payload is not yet
                 // copied. The video grows from 8192 to 8196 bytes, so four bytes lie beyond what
                 // the manifest describes.
                 if (f == 0.40) appendTo(url, "more");
             };
         },
         "INVALID_RESOURCE_TABLE: The payload contains unreferenced trailing bytes."},
        {"video shrinks after hashing",
         [](const fs::path&, VessaArchiveInput& input, fs::path&, VessaWriteProgress& progress) {
             progress = [url = input.pairedVideo.fileURL](double f) {
                 // The manifest promises 8192 bytes and 100 remain, so the recorded range reaches
                 // past the end of the payload.
                 if (f == 0.40) fs::resize_file(url, 100);
             };
         },
         "RESOURCE_OUT_OF_BOUNDS: pairedVideo"},
        {"photo changes after hashing",
         [&](const fs::path&, VessaArchiveInput& input, fs::path&, VessaWriteProgress& progress) {
             // The replacement has the same 4096 bytes of length but another pattern. Size checks
             // therefore pass and the hash alone can tell the difference.
             progress = [url = input.photo.fileURL, other = patternBytes(photo.size(), 99)](double f) {
                 if (f == 0.40) writeFile(url, other);
             };
         },
         "RESOURCE_HASH_MISMATCH: photo SHA-256 mismatch (expected " + sha256HexOf(photo) + ", got " +
             sha256HexOf(patternBytes(photo.size(), 99)) + ")."},
    };
    for (const auto& c : cases) {
        TemporaryDirectory dir;
        VessaArchiveInput input = makeInput(dir / "sources", photo, video);
        fs::path destination = dir / "a.vessa";
        VessaWriteProgress progress;
        // Runs before the snapshot, so links, folders and files made by the case count as part of
        // the starting state.
        c.setUp(dir.path(), input, destination, progress);
        const auto before = listTree(dir.path());
        // A dangling link and a folder are not regular files, so they yield an empty vector and
        // are covered by the tree comparison alone.
        const auto destinationBefore = fs::is_regular_file(dir / "a.vessa") ? readFile(dir / "a.vessa")
                                                                          : std::vector<std::uint8_t>{};
        try {
            writeVessaArchive(input, destination, progress);
            ADD_FAILURE() << c.what << ": written";
        } catch (const KestruneError& error) {
            if (c.description == "*") {
                EXPECT_EQ(error.errorDescription(),
                          "IO_FAILURE: Could not create the archive output file at " + destination.string() + ".");
            } else {
                EXPECT_EQ(error.errorDescription(), c.description) << c.what;
            }
        } catch (const fs::filesystem_error& error) {
            // A file system exception is right just for the case without a description. For any
            // other case the comparison fails and prints what was thrown.
            EXPECT_EQ(c.description, "") << c.what << ": " << error.what();
        }
        // The tree holds names, not contents. Hooks that rewrite, extend or shorten a source do
        // not disturb it, while a leftover temporary file or partial archive does.
        EXPECT_EQ(listTree(dir.path()), before) << c.what;
        if (!destinationBefore.empty()) {
            EXPECT_EQ(readFile(dir / "a.vessa"), destinationBefore) << c.what;
        }
    }
}

TEST(VessaWriter, CancellingTheTaskLeavesNothing) {
    // Hold the writer inside a progress report, cancel its task from here, and let it go on.
    const std::pair<const char*, std::function<bool(double)>> points[] = {
        {"while hashing", [](double f) { return f == 0.25; }},
        {"while copying", [](double f) { return f > 0.45 && f < 0.85; }},
    };
    for (const auto& [what, isCancelPoint] : points) {
        TemporaryDirectory dir;
        const VessaArchiveInput input =
            makeInput(dir / "sources", patternBytes(6 * 1024 * 1024, 41), patternBytes(6 * 1024 * 1024, 42));
        fs::create_directory(dir / "out");
        // Declared before the task, whose callback refers to it, so that it is destroyed after the
        // task.
        CancelPoint point;
        auto reached = point.reached.get_future();
        // The init capture turns the structured binding into a variable of the lambda's own, which
        // the progress callback then uses by reference.
        Task<VessaVerificationReport> task([&, isCancelPoint = isCancelPoint] {
            return writeVessaArchive(input, dir / "out" / "a.vessa", [&](double f) {
                if (isCancelPoint(f)) point.holdUntilCancelled();
            });
        });
        // Cancelling before this point could stop the task at some earlier stage and leave the
        // intended one untested.
        reached.wait();
        task.cancel();
        try {
            // Waits for the task and rethrows its exception here. A normal return means that the
            // cancellation was ignored.
            task.value();
            ADD_FAILURE() << what << ": not cancelled";
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.errorDescription(), "OPERATION_CANCELLED: The operation was cancelled.") << what;
        }
        EXPECT_TRUE(listTree(dir / "out").empty()) << what;
    }
}

// Four tasks write different archives to the same path. One may succeed; the others must be
// refused, although the path was free when they checked it.
TEST(VessaWriter, RacingWritersHaveExactlyOneWinner) {
    constexpr int kWriters = 4;
    TemporaryDirectory dir;
    fs::create_directory(dir / "out");
    const fs::path destination = dir / "out" / "race.vessa";
    std::vector<VessaArchiveInput> inputs;
    for (int i = 0; i < kWriters; ++i) {
        // Sizes and seeds differ per writer: writer 2 gets a photo of 100002 bytes with seed 52
        // and a video with seed 62. The hashes can thus tell whose archive ended up at the
        // destination.
        inputs.push_back(makeInput(dir / ("sources" + std::to_string(i)), patternBytes(100'000 + i, 50 + i),
                                   patternBytes(200'000, 60 + i)));
    }
    // Every writer passes its up-front check before any of them renames into place.
    std::barrier allStarted(kWriters);
    std::vector<Task<VessaVerificationReport>> tasks;
    for (int i = 0; i < kWriters; ++i) {
        // The index is captured by value because the loop moves on while the task runs. The inputs
        // are shared by reference, which works because the vector is complete and no longer grows.
        tasks.emplace_back([&, i] {
            // Guards against a repeated 0.45. A second arrival would open a new round of the
            // barrier that the other writers may never join.
            bool waited = false;
            return writeVessaArchive(inputs[i], destination, [&](double f) {
                if (f == 0.45 && !waited) {
                    waited = true;
                    allStarted.arrive_and_wait();
                }
            });
        });
    }
    int winner = -1;
    int losers = 0;
    for (int i = 0; i < kWriters; ++i) {
        try {
            tasks[i].value();
            EXPECT_EQ(winner, -1) << "two winners";
            winner = i;
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.errorDescription(), "DESTINATION_EXISTS: race.vessa");
            ++losers;
        }
    }
    // Fatal because winner is used as an index below, and -1 is no valid one.
    ASSERT_NE(winner, -1);
    EXPECT_EQ(losers, kWriters - 1);
    EXPECT_EQ(listTree(dir / "out"), std::vector<std::string>{"race.vessa"});
    const VessaReader reader(destination);
    const auto verified = reader.verify();
    // Entry 0 is the photo and entry 1 the video. Both must match the same writer's sources, which
    // rules out an archive mixed from two of them.
    EXPECT_EQ(verified[0].sha256, sha256HexOf(readFile(inputs[winner].photo.fileURL)));
    EXPECT_EQ(verified[1].sha256, sha256HexOf(readFile(inputs[winner].pairedVideo.fileURL)));
}

// A temporary name made by adding to the full destination name would exceed the limit of 255
// bytes, so the write has to manage without one of that form.
TEST(VessaWriter, LongDestinationNamesStillGetATemporaryFile) {
    TemporaryDirectory dir;
    const VessaArchiveInput input = makeInput(dir / "sources", patternBytes(10, 1), patternBytes(20, 2));
    const std::string name = std::string(249, 'L') + ".vessa";  // 255 bytes, the most a name may have
    writeVessaArchive(input, dir / name);
    EXPECT_EQ(VessaReader(dir / name).verify().size(), 2u);
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{name, "sources", "sources/paired-video.payload",
                                                              "sources/photo.payload"}));
}

// A writer killed halfway (here by the file-size limit, whose signal ends the process inside a
// write) leaves nothing beside the destination: the archive never had a name.
TEST(VessaWriter, AKilledWriteLeavesNoFileBehind) {
    TemporaryDirectory dir;
    const VessaArchiveInput input =
        makeInput(dir / "sources", patternBytes(300'000, 71), patternBytes(500'000, 72));
    fs::create_directory(dir / "out");
    // Runs in the child process that EXPECT_EXIT starts, so the lowered limit does not affect this
    // process or later tests.
    const auto writeOverTheLimit = [&] {
        // The payloads come to 300000 + 500000 = 800000 bytes, so the write is certain to cross
        // 100000 on the way.
        const rlimit limit{100'000, 100'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        writeVessaArchive(input, dir / "out" / "a.vessa");
        // Reached only if the limit did not end the write. The child then exits normally instead
        // of by the signal, and the expectation fails.
        std::_Exit(0);
    };
    EXPECT_EXIT(writeOverTheLimit(), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_TRUE(listTree(dir / "out").empty());
    // The next write of the same archive is not hindered by anything the killed one did.
    writeVessaArchive(input, dir / "out" / "a.vessa");
    EXPECT_EQ(listTree(dir / "out"), std::vector<std::string>{"a.vessa"});
}

// Writes killed on file systems that need a temporary name left hidden files beside their
// destination. A day-old one of our shape is swept by the next write into that folder; anything
// younger, of another shape, or not a regular file stays.
TEST(VessaWriter, StaleTemporariesOfKilledWritesAreSwept) {
    const std::string uuid = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    const auto day = std::chrono::hours(24);
    // One row per file planted in the output folder. The rows differ in name or age, and kept says
    // whether the file must survive the next write.
    const struct {
        const char* what;
        std::string name;
        std::chrono::seconds age;
        bool kept;
    } rows[] = {
        {"leftover of another archive", ".IMG_0001.vessa." + uuid + ".tmp", 2 * day, false},
        {"leftover of a long name", ".archive.vessa." + uuid + ".tmp", 2 * day, false},
        {"leftover of this destination", ".b.VESSA." + uuid + ".tmp", 2 * day, false},
        {"a write that may be in progress", ".IMG_0001.vessa." + uuid + ".tmp", std::chrono::hours(3), true},
        {"someone else's temporary file", ".notes.txt." + uuid + ".tmp", 2 * day, true},
        {"not our UUID form", ".IMG_0001.vessa.1b4e28ba-2fa1-11d2-883f-0016d3cca427.tmp", 2 * day, true},
        {"not hidden", "IMG_0001.vessa." + uuid + ".tmp", 2 * day, true},
        {"an archive", "IMG_0001.vessa", 2 * day, true},
    };
    TemporaryDirectory dir;
    const VessaArchiveInput input = makeInput(dir / "sources", patternBytes(1000, 81), patternBytes(2000, 82));
    fs::create_directory(dir / "out");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir / "out" / row.name, "leftover");
        struct timespec times[2];
        // Sets both access and modification time into the past. Two days are 172800 seconds and
        // beyond the one-day limit; three hours are 10800 and well within it. This has to follow
        // writeFile, which would set the modification time to now again.
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - row.age.count();
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "out" / row.name).c_str(), times, 0), 0);
        // The destination stays the same for every row, so most rows show that the sweep looks at
        // the whole folder and not just at leftovers of its own archive.
        writeVessaArchive(input, dir / "out" / "b.VESSA");
        EXPECT_EQ(fs::exists(dir / "out" / row.name), row.kept);
        // Works for swept files too: fs::remove returns false for a missing path and does not
        // throw.
        fs::remove(dir / "out" / row.name);
        // Without this the next row's write would be refused because its destination exists.
        fs::remove(dir / "out" / "b.VESSA");
    }
}
