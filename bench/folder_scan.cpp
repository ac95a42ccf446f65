// Pairs a generated folder of 2,000 stills and 2,000 movies by their embedded content
// identifiers. Reports files per second and the bytes the metadata readers read per file: the
// files are large (sparse) so that reading more than headers and metadata boxes would show.
#include "../tests/support/LivePhotoFixtures.hpp"
#include "livephoto/FinderLivePhotoPairReader.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/metadata/MetadataFile.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

constexpr int kPairs = 2000;
constexpr off_t kStillPicture = 3 << 20;   // 3 MiB of picture after the metadata
constexpr off_t kMovieMedia = 8 << 20;     // 8 MiB of media data before the movie box

void writeAt(int fd, const Bytes& bytes, off_t offset) {
    if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("write failed");
    }
}

// ftyp, wide, a large mdat (a hole in the file), then the movie box, as cameras write it.
void writeMovie(const fs::path& path, const std::string& identifier) {
    MovieRecipe recipe;
    recipe.items.emplace_back("com.apple.quicktime.creationdate", std::string("2025-05-26T09:27:06-0500"));
    recipe.items.emplace_back("com.apple.quicktime.content.identifier", identifier);
    recipe.layout = MovieRecipe::Layout::MoovFirst;
    recipe.mediaBytes = 0;
    Bytes moov = quickTimeMovie(recipe);
    if (moov.size() < 8) throw std::runtime_error("movie recipe too short");
    moov.resize(moov.size() - 8);  // drop the empty mdat
    Bytes head = box("ftyp", Bytes{'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '});
    fixture_detail::append(head, box("wide", {}));
    fixture_detail::put32(head, static_cast<std::uint32_t>(8 + kMovieMedia));
    fixture_detail::append(head, std::string("mdat"));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    writeAt(fd, head, 0);
    writeAt(fd, moov, static_cast<off_t>(head.size()) + kMovieMedia);
    ::close(fd);
}

void writeStill(const fs::path& path, const std::string& identifier, bool heic) {
    StillRecipe recipe = livePhotoStill(identifier, std::string("2025:05:26 09:27:06"), std::string("-05:00"));
    recipe.pictureBytes = 64;
    const Bytes bytes = heic ? heicStill(recipe) : jpegStill(recipe);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    writeAt(fd, bytes, 0);
    if (::ftruncate(fd, static_cast<off_t>(bytes.size()) + kStillPicture) != 0) throw std::runtime_error("truncate");
    ::close(fd);
}

const fs::path& generatedFolder() {
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("kestrune-bench-" + Uuid::random().toString());
        fs::create_directories(made);
        for (int i = 0; i < kPairs; ++i) {
            const std::string identifier = Uuid::random().toString();
            const std::string name = "IMG_" + std::to_string(1000 + i);
            // Movies are named apart from their stills, as exported Live Photos often are.
            writeStill(made / (name + (i % 2 ? ".JPG" : ".HEIC")), identifier, i % 2 == 0);
            writeMovie(made / (name + "_3.MOV"), identifier);
        }
        return made;
    }();
    return folder;
}

void BM_PairFolderByMetadata(benchmark::State& state) {
    const fs::path& folder = generatedFolder();
    std::uint64_t bytesRead = 0;
    std::uint64_t files = 0;
    std::size_t pairs = 0;
    for (auto _ : state) {
        MetadataFile::resetStatistics();
        const auto list = FinderLivePhotoPairReader::mediaFiles({folder});
        const auto scan = FinderLivePhotoPairReader::scanFolder(list, FinderPairingMode::metadata);
        bytesRead += MetadataFile::totalBytesRead();
        files += static_cast<std::uint64_t>(scan.mediaFileCount);
        pairs = scan.pairs.size();
        benchmark::DoNotOptimize(scan);
    }
    if (pairs != kPairs) state.SkipWithError("the generated pairs were not all found");
    state.counters["files_per_second"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
    state.counters["bytes_read_per_file"] = static_cast<double>(bytesRead) / static_cast<double>(files);
    state.counters["file_bytes_per_file"] = static_cast<double>(kStillPicture + kMovieMedia) / 2;
}
BENCHMARK(BM_PairFolderByMetadata)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(generatedFolder(), ignored);
    return 0;
}
