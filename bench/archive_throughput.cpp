// Throughput of writing (with its verification) and of verifying an archive, each next to the
// machine's own bound for the same bytes measured in the same run:
//   write  vs. two streamed SHA-256 passes plus one durable copy (read, write, fsync),
//   write  vs. the durable copy alone, the least work any writer of these bytes does: the writer
//          overlaps its hashing with the fsync and can beat the first bound, so this ratio is the
//          one that says how close it comes to the limit,
//   verify vs. one streamed SHA-256 pass.
// Sizes: KESTRUNE_BENCH_PHOTO_MIB (default 8) and KESTRUNE_BENCH_VIDEO_MIB (default 256);
// KESTRUNE_BENCH_ITERATIONS (default 3) runs of each, interleaved; the best run of each counts.
// Files are generated in the private temporary root and removed at the end.
#include "archive/VessaReader.hpp"
#include "archive/VessaWriter.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"

#include "support/BestOfRuns.hpp"
#include "support/PseudoRandomFile.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrune;
using namespace kestrune::bench;

namespace {

constexpr std::size_t kChunk = 4 * 1024 * 1024;

struct Fixture {
    fs::path root;
    fs::path photo;
    fs::path video;
    fs::path archive;  // written once, for the verify benchmarks
    std::uint64_t photoBytes = 0;
    std::uint64_t videoBytes = 0;
    std::uint64_t payloadStart = 0;
    int iterations = 3;

    std::uint64_t payloadBytes() const { return photoBytes + videoBytes; }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// Pseudo-random bytes written chunk by chunk, so generating a large file holds one chunk only.
void generate(const fs::path& path, std::uint64_t size, std::uint32_t seed) {
    FileDescriptor fd = createExclusive(path);
    writePseudoRandomBytes(fd.get(), path, size, seed);
    syncFile(fd.get(), path);
}

// Every timed run starts with no writeback of earlier runs still pending, so neither side pays
// for the other's dirty pages.
void settle() { ::sync(); }

VessaArchiveInput inputFor(const Fixture& f) {
    VessaArchiveInput input;
    input.asset.creationDate = Date{1714566896};
    input.photo = {VessaResourceRole::photo, "photo", "IMG_0001.HEIC", "public.heic", f.photo};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_0001.MOV", "com.apple.quicktime-movie",
                         f.video};
    return input;
}

// One streamed SHA-256 pass, as a plain reference implementation: read 4 MiB, hash, repeat.
std::string hashPass(const fs::path& path, std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& buffer) {
    FileDescriptor fd = openForReading(path);
    Sha256 hash;
    for (std::uint64_t left = length; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!readExactlyAt(fd.get(), std::span(buffer.data(), want), offset + (length - left), path)) std::abort();
        hash.update(buffer.data(), want);
        left -= want;
    }
    return hexLower(hash.finish());
}

// One durable copy of both sources into a new file: read, write, fsync.
void copyPass(const Fixture& f, const fs::path& out, std::vector<std::uint8_t>& buffer) {
    FileDescriptor target = createExclusive(out);
    for (const fs::path& source : {f.photo, f.video}) {
        FileDescriptor in = openForReading(source);
        while (const std::size_t got = readSome(in.get(), buffer, source)) {
            writeAll(target.get(), std::span(buffer.data(), got), out);
        }
    }
    syncFile(target.get(), out);
}

// Outputs are kept until the end: removing a large file can stall the next writes for a while
// (discard on the file system), which would land on whichever run comes next.
fs::path freshOutput(const char* stem) {
    static int counter = 0;
    return fixture().root / (std::string(stem) + std::to_string(++counter));
}

void BM_WriteArchive(benchmark::State& state) {
    const Fixture& f = fixture();
    const VessaArchiveInput input = inputFor(f);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path out = freshOutput("written.vessa.");
        settle();
        state.ResumeTiming();
        benchmark::DoNotOptimize(writeVessaArchive(input, out));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payloadBytes()));
}

void BM_WriteBound(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<std::uint8_t> buffer(kChunk);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path out = freshOutput("copied.");
        settle();
        state.ResumeTiming();
        benchmark::DoNotOptimize(hashPass(f.photo, 0, f.photoBytes, buffer));
        benchmark::DoNotOptimize(hashPass(f.video, 0, f.videoBytes, buffer));
        copyPass(f, out, buffer);
        benchmark::DoNotOptimize(hashPass(out, 0, f.payloadBytes(), buffer));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payloadBytes()));
}

void BM_DurableCopy(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<std::uint8_t> buffer(kChunk);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path out = freshOutput("durable.");
        settle();
        state.ResumeTiming();
        copyPass(f, out, buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payloadBytes()));
}

void BM_VerifyArchive(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(VessaReader(f.archive).verify());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payloadBytes()));
}

void BM_VerifyBound(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<std::uint8_t> buffer(kChunk);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hashPass(f.archive, f.payloadStart, f.payloadBytes(), buffer));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payloadBytes()));
}

}  // namespace

int main(int argc, char** argv) {
    Fixture& f = fixture();
    f.photoBytes = envNumber("KESTRUNE_BENCH_PHOTO_MIB", 8) * 1024 * 1024;
    f.videoBytes = envNumber("KESTRUNE_BENCH_VIDEO_MIB", 256) * 1024 * 1024;
    f.iterations = static_cast<int>(std::max<std::uint64_t>(1, envNumber("KESTRUNE_BENCH_ITERATIONS", 3)));
    f.root = DirectoryRoots::shared().privateTemporary() / ("bench-archive-" + Uuid::random().toString());
    fs::create_directory(f.root);
    f.photo = f.root / "photo.payload";
    f.video = f.root / "paired-video.payload";
    f.archive = f.root / "verify.vessa";
    generate(f.photo, f.photoBytes, 1);
    generate(f.video, f.videoBytes, 2);
    writeVessaArchive(inputFor(f), f.archive);
    f.payloadStart = VessaReader(f.archive).payloadStart();
    settle();

    for (const auto& [name, function] :
         std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{{"write_archive", BM_WriteArchive},
                                                                          {"write_bound", BM_WriteBound},
                                                                          {"durable_copy", BM_DurableCopy},
                                                                          {"verify_archive", BM_VerifyArchive},
                                                                          {"verify_bound", BM_VerifyBound}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(f.iterations)
            ->ReportAggregatesOnly(false);
    }
    const std::map<std::string, double> seconds = runInterleaved(argc, argv);

    const double mib = static_cast<double>(f.payloadBytes()) / (1024.0 * 1024.0);
    auto rate = [&](const char* name) {
        const auto found = seconds.find(name);
        return found == seconds.end() ? 0.0 : mib / found->second;
    };
    std::printf("\npayload %.0f MiB (photo %.0f MiB, video %.0f MiB)\n", mib,
                static_cast<double>(f.photoBytes) / 1048576.0, static_cast<double>(f.videoBytes) / 1048576.0);
    for (const char* name : {"write_archive", "write_bound", "durable_copy", "verify_archive", "verify_bound"}) {
        std::printf("%-15s %9.1f MiB/s\n", name, rate(name));
    }
    if (rate("write_bound") > 0 && rate("verify_bound") > 0) {
        std::printf("write  / bound  %.3f (target >= 0.85)\n", rate("write_archive") / rate("write_bound"));
        std::printf("verify / bound  %.3f (target >= 0.90)\n", rate("verify_archive") / rate("verify_bound"));
    }
    if (rate("durable_copy") > 0) {
        std::printf("write  / durable copy  %.3f\n", rate("write_archive") / rate("durable_copy"));
    }
    std::printf("peak RSS        %.1f MiB (target < 64 MiB for a 1 GiB video)\n", peakRssMiB());

    std::error_code ignored;
    fs::remove_all(f.root, ignored);
    return 0;
}
