// Real sample media, used in place from the shared fixture folder (skipped when it is absent).
#include "livephoto/FinderLivePhotoPairReader.hpp"
#include "platform/metadata/ImageProperties.hpp"
#include "platform/metadata/QuickTimeMetadata.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace kestrune {
namespace {

using Reader = FinderLivePhotoPairReader;
namespace fs = std::filesystem;

// One manifest row. An empty string means the manifest records no value, and any kind other than
// "still" is treated as a movie by the tests.
struct Sample {
    std::string file;
    std::string kind;
    std::string contentIdentifier;
    std::string dateTimeOriginal;
    std::string offsetTimeOriginal;
    std::string quickTimeCreationDate;
    std::string pairGroup;
};

// Columns are taken by position, and cells[1] is not used. A manifest that can't be opened gives
// an empty vector, not an error, and the count check in SetUp catches that.
std::vector<Sample> loadManifest(const fs::path& folder) {
    std::ifstream in(folder / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // header
    std::vector<Sample> samples;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::stringstream stream(line);
        std::string cell;
        while (std::getline(stream, cell, '\t')) cells.push_back(cell);
        // Splitting with getline yields no cell after a final tab, so "a\tb\t" gives two cells and
        // a row with empty last columns comes out short. Padding to ten keeps the indexes up to 7
        // valid and reads the absent ones as empty.
        cells.resize(10);
        samples.push_back({cells[0], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7]});
    }
    return samples;
}

// Turns the manifest's empty cell into nullopt, so a reader that returns an empty string for
// absent metadata fails the comparison.
std::optional<std::string> orNone(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

class RealSamples : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::sharedFixtures("livephoto-real");
        if (!folder_) GTEST_SKIP() << "the shared sample folder is absent";
        samples_ = loadManifest(*folder_);
        // A fatal failure here keeps the test body from running. Without it, an empty manifest
        // would let the per-sample loop pass with nothing checked.
        ASSERT_EQ(samples_.size(), 27u);
    }
    std::optional<fs::path> folder_;
    std::vector<Sample> samples_;
};

TEST_F(RealSamples, EveryFileYieldsExactlyWhatTheManifestRecords) {
    for (const auto& sample : samples_) {
        SCOPED_TRACE(sample.file);
        const fs::path path = *folder_ / sample.file;
        const auto type = Reader::fileType(path);
        // The type is dereferenced below, so an unrecognized file has to end the test here. The
        // samples after it are then not checked.
        ASSERT_TRUE(type);
        if (sample.kind == "still") {
            EXPECT_TRUE(Reader::isImage(*type));
            EXPECT_EQ(Reader::imageContentIdentifier(path), orNone(sample.contentIdentifier));
            const auto properties = ImageProperties::read(path);
            ASSERT_TRUE(properties);
            EXPECT_EQ(properties->exif("DateTimeOriginal"), orNone(sample.dateTimeOriginal));
            EXPECT_EQ(properties->exif("OffsetTimeOriginal"), orNone(sample.offsetTimeOriginal));
            // A recorded offset always gives an instant, one that needs no device zone.
            EXPECT_EQ(Reader::exifCaptureDate(path, true).has_value(), !sample.offsetTimeOriginal.empty());
        } else {
            EXPECT_TRUE(Reader::isMovie(*type));
            EXPECT_EQ(Reader::movieContentIdentifier(path), orNone(sample.contentIdentifier));
            // The first item in the "mdta" key space decides, and items from other key spaces are
            // passed over. With none found, creation stays nullopt, which matches an empty
            // manifest cell.
            std::optional<std::string> creation;
            for (const auto& item : QuickTimeMetadata::read(path).creationDateItems()) {
                if (item.keySpace == "mdta") {
                    creation = item.stringValue;
                    break;
                }
            }
            EXPECT_EQ(creation, orNone(sample.quickTimeCreationDate));
            EXPECT_EQ(Reader::movieCreationDate(path).has_value(), !sample.quickTimeCreationDate.empty());
        }
    }
}

TEST_F(RealSamples, MatchingPairsPairByMetadataWhateverTheirNames) {
    std::map<std::string, std::pair<fs::path, fs::path>> groups;
    std::map<std::string, std::string> identifiers;
    for (const auto& sample : samples_) {
        if (sample.pairGroup.empty()) continue;
        // The first sample of a group creates the entry and its partner fills the other half, so
        // the order of manifest rows doesn't matter.
        auto& group = groups[sample.pairGroup];
        (sample.kind == "still" ? group.first : group.second) = *folder_ / sample.file;
        identifiers[sample.pairGroup] = sample.contentIdentifier;
    }
    ASSERT_EQ(groups.size(), 5u);
    for (const auto& [name, files] : groups) {
        SCOPED_TRACE(name);
        // The movie is passed before the still, so the photoURL check below fails if readPair
        // takes the first file for the photo.
        const auto pair = Reader::readPair({files.second, files.first}, FinderPairingMode::metadata);
        EXPECT_EQ(pair.matchKey, identifiers[name]);
        EXPECT_EQ(pair.photoURL, files.first);
        ASSERT_TRUE(pair.creationDate);
    }
    // P4: a JPEG without an offset, so its capture date is the movie's creation date.
    const auto p4 = Reader::captureDate(groups["P4"].first, groups["P4"].second);
    ASSERT_TRUE(p4);
    // 19:01:14 at -08:00 is 03:01:14 UTC on the following day, 1577674874 seconds after the epoch.
    EXPECT_EQ(*p4, *Reader::parseQuickTimeDate("2019-12-29T19:01:14-0800"));
    // P1: the still's own zoned time (2025-05-26 09:27:06 at -05:00).
    EXPECT_EQ(Reader::captureDate(groups["P1"].first, groups["P1"].second), Date{1748269626});
}

TEST_F(RealSamples, ScanningTheFolderFindsTheFivePairsAndReportsTheRest) {
    const auto files = Reader::mediaFiles({*folder_});
    // The manifest lies in the same folder, so a count of 27 also shows that it is not taken for a
    // media file.
    EXPECT_EQ(files.size(), 27u);
    const auto scan = Reader::scanFolder(files, FinderPairingMode::metadata);
    EXPECT_EQ(scan.mediaFileCount, 27);
    std::set<std::string> keys;
    for (const auto& pair : scan.pairs) keys.insert(pair.matchKey);
    EXPECT_EQ(keys, (std::set<std::string>{"602FEBB7-6B59-4799-96E6-9C8484D873C7", "87D06EAA-DAEF-4498-ABC5-27FE5C8CE710",
                                           "4E1A1B89-CE70-4FF8-873B-E4470B839314", "C3754624-A05F-474D-9F16-E9C47B5F892D",
                                           "9B539AB8-A668-4FA6-9207-EB653A5E7E3C"}));
    // The two stills that share one identifier, and the movie without its still, are group issues.
    const auto has = [&](const std::string& text) {
        return std::find(scan.issues.begin(), scan.issues.end(), text) != scan.issues.end();
    };
    EXPECT_TRUE(has("1745E022-9712-43C7-B024-F308EC6413CB: expected 1 image + 1 movie, found 2 image(s) + 0 movie(s)."));
    EXPECT_TRUE(has("ED2A2552-C906-486E-9DA5-17DABDF672A7: expected 1 image + 1 movie, found 0 image(s) + 1 movie(s)."));
    EXPECT_TRUE(has("et-Canon.jpg: image has no Live Photo content identifier."));
    EXPECT_TRUE(has("et-QuickTime.mov: movie has no Live Photo content identifier."));
}

}  // namespace
}  // namespace kestrune
