// The reader over real camera files, with the values read once by hand from each file's own
// EXIF, frame, `ispe` and movie headers.
#include "MetadataTesting.hpp"

#include "archive/VessaHeader.hpp"
#include "archive/VessaWriter.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ZorvaneMediaMetadataReader::Kind;

// An empty optional is an expectation, not a gap: the test compares it with the reader's optional,
// so a field left unset here must come back unset. The movie rows leave width and height empty and
// the image rows leave duration empty.
struct RealCase {
    const char* file;
    Kind kind;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<double> duration;
    // Checked twice, against the reader's own count and against the sum of the lengths it asked
    // for, so a change in how the reader probes a file shows up here even if the values stay
    // right.
    std::int64_t bytesRead;
};

// Durations are kept as time units over units per second, such as 1146.0 / 600 for 1.91 s, because
// the comparison is exact and a rounded decimal would fail it. The figure 262144 is 256 KiB, where
// the probe of the larger images ends.
const RealCase kCases[] = {
    {"et-Canon.jpg", Kind::image, "Canon", "Canon EOS DIGITAL REBEL", 8, 8, {}, 2697},
    {"et-Apple.jpg", Kind::image, "Apple", "iPhone 7", 8, 8, {}, 2355},
    {"et-Google.jpg", Kind::image, "Google", "Pixel 8 Pro", 8, 8, {}, 41417},
    // "SAMSUNG" is padded with spaces in the file.
    {"mde-Samsung_GT-I9000_Galaxy_S.jpg", Kind::image, "SAMSUNG", "GT-I9000", 640, 480, {}, 101329},
    {"oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE.jpeg", Kind::image, "Apple", "iPhone 6s", 4032, 3024, {}, 262144},
    {"oxp-IMG_3582.HEIC", Kind::image, "Apple", "iPhone 15 Pro", 5712, 4284, {}, 262144},
    {"pg-IMG_7943.HEIC", Kind::image, "Apple", "iPhone 13 Pro", 100, 134, {}, 15230},
    {"mde-IMG_2927.HEIC", Kind::image, "Apple", "iPhone 11 Pro", 3024, 4032, {}, 262144},
    // Its EXIF item lies at the end of the file, beyond the probe: the size only.
    {"mde-exif-at-eof.heic", Kind::image, {}, {}, 3024, 4032, {}, 262144},
    {"oxp-IMG_3582.mov", Kind::movie, "Apple", "iPhone 15 Pro", {}, {}, 1146.0 / 600, 8328},
    {"pg-IMG_7943_HEVC.MOV", Kind::movie, "Apple", "iPhone 13 Pro", {}, {}, 1160.0 / 600, 7172},
    {"mde-with-gps.mov", Kind::movie, "Apple", "iPhone 6", {}, {}, 2401.0 / 600, 5640},
    {"et-QuickTime.mov", Kind::movie, {}, {}, {}, {}, 2980.0 / 600, 3879},
    {"pg-bunny_1sec.mp4", Kind::movie, {}, {}, {}, {}, 7254.0 / 25000, 1703},
    {"mde-with-gps.mp4", Kind::movie, {}, {}, {}, {}, 171.0 / 1000, 1364},
};

class RealSampleMetadata : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = sharedFixtures("livephoto-real");
        // A skip in SetUp keeps the test body from running, so the tests may dereference folder_
        // without a check.
        if (!folder_) GTEST_SKIP() << "the shared sample folder is absent";
    }
    std::optional<fs::path> folder_;
};

TEST_F(RealSampleMetadata, ReaderFindsWhatTheFilesHold) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const SparseOriginal original(readFile(*folder_ / c.file));
        // The recorder refers to the original and the reader's callback refers to the recorder, so
        // both have to stay alive until read() returns.
        RecordingRanges ranges{original, {}};
        const auto metadata = ZorvaneMediaMetadataReader::read(c.kind, original.size(), ranges.reader());
        EXPECT_EQ(metadata.cameraMake, c.make);
        EXPECT_EQ(metadata.cameraModel, c.model);
        EXPECT_EQ(metadata.pixelWidth, c.width);
        EXPECT_EQ(metadata.pixelHeight, c.height);
        EXPECT_EQ(metadata.durationSeconds, c.duration);
        EXPECT_EQ(metadata.bytesRead, c.bytesRead);
        EXPECT_EQ(ranges.total(), c.bytesRead);
    }
}

TEST_F(RealSampleMetadata, ArchiveOfARealPairReadsHeaderManifestPhotoPrefixAndVideoAtoms) {
    RedirectedRoots roots;
    const fs::path archive = roots.root() / "IMG_3582.vessa";
    VessaArchiveInput input;
    input.photo = {VessaResourceRole::photo, "photo", "IMG_3582.HEIC", "public.heic", *folder_ / "oxp-IMG_3582.HEIC"};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_3582.mov", "com.apple.quicktime-movie",
                         *folder_ / "oxp-IMG_3582.mov"};
    writeVessaArchive(input, archive);

    const SparseOriginal original(readFile(archive));
    // This header is read straight from the original, not through the recorder, so its 24 bytes do
    // not enter the counts checked below.
    const auto header = VessaHeader::fromData(original.read(0, 24));
    RecordingRanges ranges{original, {}};
    const auto metadata = ZorvaneMediaMetadataReader::read(Kind::vessa, original.size(), ranges.reader());
    // Make, model and size match the table row of the photo, and the duration matches the row of
    // the video: the archive's record joins the two.
    EXPECT_EQ(metadata.cameraMake, "Apple");
    EXPECT_EQ(metadata.cameraModel, "iPhone 15 Pro");
    EXPECT_EQ(metadata.pixelWidth, 5712);
    EXPECT_EQ(metadata.pixelHeight, 4284);
    EXPECT_EQ(metadata.durationSeconds, 1146.0 / 600);
    ASSERT_TRUE(metadata.vessaManifest);
    EXPECT_EQ(metadata.vessaManifest->resources.at(0).originalFilename, "IMG_3582.HEIC");
    // The header, the manifest, the photo's first 256 KiB, then the video's atom headers and moov.
    EXPECT_EQ(metadata.bytesRead, 24 + static_cast<std::int64_t>(header.manifestLength) + 262144 + 8328);
    // Two requests for the header and the manifest, one for the photo's prefix and five for the
    // video.
    EXPECT_EQ(ranges.requests.size(), 2u + 1u + 5u);
}

}  // namespace
}  // namespace kestrune::testing
