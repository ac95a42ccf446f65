// The archives' thumbnailer on a real Live Photo (P1 of the shared fixtures, a HEIC):
//   - in process at 128 and 256, against the still decoder plus PNG encoding of the same photo
//     file alone (goal: ratio at most 1.15);
//   - as the desktop runs it, a child process on the P1 archive and on the same photo with a 1 GiB
//     sparse movie: peak RSS (wait4), bytes read (/proc/<pid>/io) and wall time, start-up included
//     (goals: the two differ by at most 2 MiB of RSS and 64 KiB of reads; peak RSS at 256 at most
//     64 MiB).
// Without the shared fixtures there is nothing real to measure, and the program says so.
#include "archive/VessaWriter.hpp"
#include "platform/ui/StillImageDecoder.hpp"
#include "support/BestOfRuns.hpp"
#include "support/HandMadeVessaArchive.hpp"
#include "thumbnailer/ui/VessaThumbnailer.hpp"

#include <QBuffer>
#include <QImage>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

// POSIX leaves this declaration to the program; the child is started with the same environment as
// this process.
extern char** environ;

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

// The macro must expand to a string literal, as it is joined to the next one at compile time.
const fs::path kFixtures = KESTRUNE_SHARED_DIR "/fixtures/livephoto-real";
const fs::path kPhoto = kFixtures / "oxp-IMG_3582.HEIC";
const fs::path kMovie = kFixtures / "oxp-IMG_3582.mov";

// Reads the whole file into memory; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The -1 values mean "not measured": they stay when the child could not be started, and the exit
// code also stays -1 when a signal ended it.
struct ChildRun {
    int exitCode = -1;
    double peakRssMiB = 0;
    std::int64_t bytesRead = -1;
    double seconds = 0;
};

// Starts the program, waits for its end without reaping it, reads its I/O counters, then reaps it
// for its exit status and peak memory.
ChildRun runThumbnailer(int size, const fs::path& input, const fs::path& output) {
    const std::string sizeText = std::to_string(size);
    std::vector<std::string> words = {KESTRUNE_THUMBNAILER, "-s", sizeText, input.string(), output.string()};
    // These pointers lead into the strings of `words`, which must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ChildRun run;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // argv[0] is used as a path as it stands, with no search through PATH.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
    // WNOWAIT leaves the ended child as a zombie, so its /proc entry can still be read below.
    // Reaping it first would remove that entry.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    // Taken before the counters are read, so that work is not in the wall time.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::int64_t value = 0;
    // Each line is a name with its colon, then a number. rchar counts the bytes returned by read
    // calls, also those served from the page cache, so a warm cache does not lower it.
    while (io >> key >> value) {
        if (key == "rchar:") run.bytesRead = value;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB: 65536 becomes 64.0 MiB.
    run.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (!fs::exists(kPhoto) || !fs::exists(kMovie)) {
        std::printf("The shared fixtures are absent: nothing real to measure.\n");
        return 0;
    }
    // The process id keeps runs going on at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("kestrune-bench-thumbnailer-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path archive = folder / "P1";
    VessaArchiveInput input;
    input.photo = {VessaResourceRole::photo, "photo", kPhoto.filename().string(), "public.heic", kPhoto};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", kMovie.filename().string(),
                         "com.apple.quicktime-movie", kMovie};
    writeVessaArchive(input, archive);
    const std::vector<std::uint8_t> photo = fileBytes(kPhoto);
    const fs::path longMovie = folder / "P1-long-movie";
    // Same photo and file name as P1, with a movie of 2^30 bytes, so the movie is what the two
    // child runs are meant to differ in.
    testing::HandMadeVessaArchive::livePhoto(photo, std::uint64_t{1} << 30, kPhoto.filename().string()).write(longMovie);

    for (const int size : {128, 256}) {
        // Captured by value: the body runs later, from runInterleaved, when this loop's `size` is
        // gone.
        benchmark::RegisterBenchmark(("thumbnail_" + std::to_string(size)).c_str(), [=](benchmark::State& state) {
            for (auto _ : state) VessaThumbnailer::makeThumbnail(archive, folder / "in-process.png", size);
        })->Unit(benchmark::kMillisecond)->Repetitions(5);
        benchmark::RegisterBenchmark(("decode_and_png_" + std::to_string(size)).c_str(), [=](benchmark::State& state) {
            for (auto _ : state) {
                // Read anew in each iteration, so the baseline's time includes loading the photo
                // file.
                const std::vector<std::uint8_t> bytes = fileBytes(kPhoto);
                QImage image;
                StillImageDecoder::decode(bytes, QSize(size, size), [&](const QImage& delivered) { image = delivered; },
                                          [] { return true; });
                QBuffer buffer;
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                // Uses the result, so the compiler cannot treat the encoding as unneeded.
                benchmark::DoNotOptimize(buffer.data().size());
            }
        })->Unit(benchmark::kMillisecond)->Repetitions(5);
    }
    // The results are looked up by the names registered above, which must stay in step with the
    // strings below.
    const auto seconds = bench::runInterleaved(argc, argv);
    for (const int size : {128, 256}) {
        const double thumbnail = seconds.at("thumbnail_" + std::to_string(size));
        const double alone = seconds.at("decode_and_png_" + std::to_string(size));
        // Times come in seconds and are printed in milliseconds; 23 ms against 20 ms gives a ratio
        // of 1.150, just within the goal.
        std::printf("in process at %d: thumbnail %.1f ms, decode + PNG alone %.1f ms, ratio %.3f (goal <= 1.15)\n", size,
                    thumbnail * 1e3, alone * 1e3, thumbnail / alone);
    }

    // Each size runs both archives one after the other, once each, and compares them only with
    // each other.
    for (const int size : {256, 1024}) {
        const ChildRun real = runThumbnailer(size, archive, folder / "child.png");
        const ChildRun sparse = runThumbnailer(size, longMovie, folder / "child-long.png");
        std::printf("child at %d, P1 archive: exit %d, peak RSS %.1f MiB, read %lld bytes, wall %.0f ms\n", size,
                    real.exitCode, real.peakRssMiB, static_cast<long long>(real.bytesRead), real.seconds * 1e3);
        std::printf("child at %d, 1 GiB sparse movie: exit %d, peak RSS %.1f MiB, read %lld bytes, wall %.0f ms\n",
                    size, sparse.exitCode, sparse.peakRssMiB, static_cast<long long>(sparse.bytesRead),
                    sparse.seconds * 1e3);
        // Differences are absolute: peaks of 40.5 and 42.0 MiB print 1.50. Read them with the exit
        // codes above, since two children that never started also differ by 0.
        std::printf("child at %d: RSS differs by %.2f MiB (goal <= 2), reads by %lld bytes (goal <= 65536)%s\n", size,
                    std::abs(real.peakRssMiB - sparse.peakRssMiB),
                    static_cast<long long>(std::llabs(real.bytesRead - sparse.bytesRead)),
                    size == 256 ? "; peak RSS goal at 256: <= 64 MiB" : "");
    }
    // Only now, as the children read their archives from this folder and write their pictures into
    // it.
    fs::remove_all(folder);
    return 0;
}
