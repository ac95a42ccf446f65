/*
 * Exercises the step that turns picked photo and video items into files in a staging folder. The
 * naming helpers are checked first with plain values, then the error text shown to the user, then
 * a whole load over five fake items. In that load each item asks for one content type, receives a
 * path through a callback, and ends either as a staged file or as an issue line. One bad item must
 * not stop the others. A cancelled load throws instead of returning a result.
 */
#include "archive/KestruneError.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "support/TemporaryDirectory.hpp"
#include "vessa/PairingError.hpp"
#include "vessa/PhotoVideoPairStaging.hpp"
#include "support/FaultTesting.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// A picked item as the picker hands it over: a name, its types, and a file it writes on request
// into a temporary folder of its own and removes afterwards.
class FileItem final : public PairItemProvider {
public:
    FileItem(std::optional<std::string> name, std::vector<std::string> types, fs::path source)
        : name_(std::move(name)), types_(std::move(types)), source_(std::move(source)) {}

    std::optional<std::string> suggestedName() const override { return name_; }
    std::vector<std::string> registeredContentTypes() const override { return types_; }
    void loadFileRepresentation(const std::string& type,
                                const std::function<void(const fs::path&)>& receive) override {
        // The request is logged before the empty-path exit, so even an item that delivers nothing
        // shows what was asked of it. The callback receives source_ itself, not a copy, and
        // nothing is deleted here, which lets the test compare staged bytes with the source later.
        requested.push_back(type);
        if (source_.empty()) return;  // nothing delivered
        receive(source_);
    }

    std::vector<std::string> requested;

private:
    std::optional<std::string> name_;
    std::vector<std::string> types_;
    fs::path source_;
};

// The lookup result is dereferenced unchecked, so pass only identifiers the lookup knows.
FileType typeOf(const char* identifier) { return *fileTypeForIdentifier(identifier); }

}  // namespace

TEST(PairStaging, StagedFileNames) {
    struct Case {
        std::optional<std::string> suggested;
        const char* type;
        fs::path delivered;
        std::string expected;
    };
    // The suggested name wins when it has text; null and "" both fall back to the delivered file's
    // name. The type's extension is added unless the name already ends in it, ignoring case. So
    // IMG_0001.JPG staged as a movie becomes IMG_0001.JPG.mov, because .JPG is not the movie's
    // extension.
    const std::vector<Case> cases = {
        {"IMG_0001", "public.heic", "/tmp/x/abc.heic", "IMG_0001.heic"},
        {"IMG_0001.HEIC", "public.heic", "/tmp/x/abc.heic", "IMG_0001.HEIC"},  // same extension, other case
        {"IMG_0001.JPG", "com.apple.quicktime-movie", "/tmp/x/abc.mov", "IMG_0001.JPG.mov"},
        {std::nullopt, "public.jpeg", "/tmp/x/delivered.jpeg", "delivered.jpeg"},
        {"", "public.jpeg", "/tmp/x/delivered.jpeg", "delivered.jpeg"},
        {"a:b", "public.jpeg", "/tmp/x/d.jpeg", "a-b.jpeg"},
        {"a/b\\c", "com.apple.quicktime-movie", "/tmp/x/d.mov", "a-b-c.mov"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhotoVideoPairStaging::stagedFileName(c.suggested, typeOf(c.type), c.delivered), c.expected)
            << c.suggested.value_or("(none)");
    }
    // A type without an extension of its own takes the delivered file's.
    EXPECT_EQ(PhotoVideoPairStaging::stagedFileName("clip", FileType{"x.movie", false, true, ""}, "/tmp/d.MOV"),
              "clip.MOV");

    // Each separator is replaced one for one, so two slashes give two dashes. The names "." and
    // ".." would point at a folder rather than name a file, and an empty name would leave just the
    // folder, so these three become Untitled.
    const std::vector<std::pair<std::string, std::string>> safe = {
        {"a//b", "a--b"}, {"a:b", "a-b"}, {"..", "Untitled"}, {".", "Untitled"}, {"", "Untitled"}, {"x.heic", "x.heic"}};
    for (const auto& [name, expected] : safe) EXPECT_EQ(PhotoVideoPairStaging::sanitizedFileName(name), expected);
    EXPECT_EQ(PhotoVideoPairStaging::itemFolder("/s", 12), fs::path("/s/12"));
}

TEST(PairStaging, PairingErrorTexts) {
    // The four pairing errors print their code, a colon and the message. The I/O error is compared
    // with its own description instead of a fixed text, so this row checks that wrapping it
    // changes nothing.
    const std::vector<std::pair<KestruneError, std::string>> cases = {
        {KestruneError::finderPairSelectionInvalid("? is neither an image nor a movie."),
         "FINDER_PAIR_SELECTION_INVALID: ? is neither an image nor a movie."},
        {KestruneError::finderPairMetadataMissing("The image does not expose a Live Photo content identifier."),
         "FINDER_PAIR_METADATA_MISSING: The image does not expose a Live Photo content identifier."},
        {KestruneError::finderPairMetadataMismatch("ID-A", "ID-B"),
         "FINDER_PAIR_METADATA_MISMATCH: The embedded Live Photo identifiers do not match (photo: ID-A, video: ID-B)."},
        {KestruneError::finderPairFilenameMismatch("IMG_1", "IMG_2"),
         "FINDER_PAIR_FILENAME_MISMATCH: Filename-only matching requires identical base filenames (photo: IMG_1, "
         "video: IMG_2)."},
        {KestruneError::ioFailure("disk gone"), KestruneError::ioFailure("disk gone").errorDescription()},
    };
    for (const auto& [error, expected] : cases) {
        const PairingError pairing(error);
        EXPECT_EQ(pairing.errorDescription(), expected);
        // Code that catches a plain std::exception sees what(), so it has to carry the same text
        // as errorDescription().
        EXPECT_STREQ(pairing.what(), expected.c_str());
    }
}

TEST(PairStaging, StagesEachItemInItsOwnFolderAndCollectsIssues) {
    TemporaryDirectory dir;
    // The two sources differ in length, 5000 and 9000 bytes, so files staged under each other's
    // name would fail the byte comparison below.
    writeFile(dir / "photo.heic", patternBytes(5000, 1));
    writeFile(dir / "movie.mov", patternBytes(9000, 2));
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // The load has to reject it without waiting.
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    fs::create_directory(dir / "staging");

    auto still = std::make_shared<FileItem>("IMG_1", std::vector<std::string>{"public.heic"}, dir / "photo.heic");
    // Both an image and a movie: staged as the movie.
    auto live = std::make_shared<FileItem>(
        "IMG_1", std::vector<std::string>{"public.jpeg", "com.apple.quicktime-movie"}, dir / "movie.mov");
    auto text = std::make_shared<FileItem>(std::nullopt, std::vector<std::string>{"public.plain-text"}, dir / "x");
    // The empty path makes the fake return without calling back, which the load must report as a
    // missing original.
    auto lost = std::make_shared<FileItem>("IMG_2.HEIC", std::vector<std::string>{"public.heic"}, fs::path());
    auto pipe = std::make_shared<FileItem>("IMG_3.MOV", std::vector<std::string>{"com.apple.quicktime-movie"},
                                           dir / "pipe.mov");

    PhotoVideoPairStaging::LoadResult result;
    // The time limit turns a load stuck on the pipe into a test failure, and the ASSERT keeps the
    // checks below from reading a result that was never filled.
    ASSERT_TRUE(finishesWithin([&] {
        result = PhotoVideoPairStaging::loadPairFiles({still, live, text, lost, pipe}, dir / "staging");
    }));
    // Both items suggest IMG_1, yet they cannot collide because the folder is the item's position
    // in the input, 0 and 1.
    EXPECT_EQ(result.files, (std::vector<fs::path>{dir / "staging" / "0" / "IMG_1.heic",
                                                   dir / "staging" / "1" / "IMG_1.mov"}));
    EXPECT_EQ(readFile(result.files[0]), readFile(dir / "photo.heic"));
    EXPECT_EQ(readFile(result.files[1]), readFile(dir / "movie.mov"));
    // Exactly one request is expected, so the JPEG representation must not be loaded as well.
    EXPECT_EQ(live->requested, std::vector<std::string>{"com.apple.quicktime-movie"});
    ASSERT_EQ(result.issues.size(), 3u);
    // Issues keep input order and start with the suggested name, or "?" when there is none.
    EXPECT_EQ(result.issues[0], "?: FINDER_PAIR_SELECTION_INVALID: ? is neither an image nor a movie.");
    EXPECT_EQ(result.issues[1], "IMG_2.HEIC: IO_FAILURE: Photos did not return the selected original file.");
    EXPECT_EQ(result.issues[2], "IMG_3.MOV: The item \"pipe.mov\" is not a regular file.");
    // The pipe was the fifth item, hence folder 4. A rejected item must leave no partial file
    // there.
    EXPECT_TRUE(listTree(dir / "staging" / "4").empty());

    EXPECT_TRUE(PhotoVideoPairStaging::loadPairFiles({}, dir / "none").files.empty());
    // The same item staged successfully above, so the exception can come only from the
    // cancellation.
    EXPECT_THROW(asCancelledTask([&] { PhotoVideoPairStaging::loadPairFiles({still}, dir / "cancelled"); }),
                 CancellationError);
    EXPECT_FALSE(fs::exists(dir / "cancelled" / "0" / "IMG_1.heic"));
}
