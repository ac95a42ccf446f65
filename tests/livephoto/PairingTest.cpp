/*
 * Checks how a still and a movie are recognised as the two halves of a Live Photo, by base name or
 * by embedded identifier. The fixture writes small media files into a temporary directory, and the
 * tests pass their paths to the reader in two ways. readPair takes a selection of two files and
 * throws on the first problem. mediaFiles followed by scanFolder takes whole folders and returns
 * pairs together with a list of issues. Much of what is expected is exact message text and order,
 * so a change in wording or sorting shows up here.
 */
#include "archive/KestruneError.hpp"
#include "livephoto/FinderLivePhotoPairReader.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/metadata/MetadataFile.hpp"
#include "platform/time/TimeZone.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrune {
namespace {

using namespace kestrune::testing;
using Reader = FinderLivePhotoPairReader;
namespace fs = std::filesystem;

// Both identifiers contain upper-case letters, so a lower-cased copy really is a different string.
const std::string kIdA = "4E1A1B89-CE70-4FF8-873B-E4470B839314";
const std::string kIdB = "C3754624-A05F-474D-9F16-E9C47B5F892D";

class Pairing : public ::testing::Test {
protected:
    // Pins the zone of the process so that expected dates do not depend on the machine. A failed
    // ASSERT in SetUp also keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(TimeZone::setCurrentForProcess("UTC")); }

    // The content follows the extension: jpg, JPG and jpeg get a JPEG file, and whatever else is
    // asked for gets HEIC bytes, even a name ending in NEF. Leaving out the identifier or the date
    // yields a still without it.
    fs::path still(const std::string& name, const std::optional<std::string>& id,
                   const std::optional<std::string>& date = std::nullopt,
                   const std::optional<std::string>& offset = std::nullopt) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        const auto recipe = livePhotoStill(id, date, offset);
        const std::string ext = pathExtension(name);
        writeFile(path, (ext == "jpg" || ext == "JPG" || ext == "jpeg") ? jpegStill(recipe) : heicStill(recipe));
        return path;
    }
    // Writes the same kind of movie whatever the extension, so a file named webm holds no WebM
    // data.
    fs::path movie(const std::string& name, const std::optional<std::string>& id,
                   const std::optional<std::string>& date = std::nullopt) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        writeFile(path, livePhotoMovie(id, date));
        return path;
    }
    // Serves both as a file of another type and, under a movie name, as a movie that cannot be
    // loaded.
    fs::path text(const std::string& name) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        writeFile(path, std::string("not media"));
        return path;
    }

    // Catches only KestruneError, so an exception of another type leaves the helper and fails the
    // test. When the body returns normally the result is "no error", which matches none of the
    // expected messages.
    static std::string errorText(const std::function<void()>& body) {
        try {
            body();
        } catch (const KestruneError& error) {
            return error.errorDescription();
        }
        return "no error";
    }

    TemporaryDirectory dir;
};

TEST_F(Pairing, SelectionsThatAreNotOneImageAndOneMovieAreRefused) {
    // The media files share one base name and one identifier, so they would match in either way of
    // pairing and only the selection itself can be at fault.
    const fs::path heic = still("IMG_0001.HEIC", kIdA);
    const fs::path jpg = still("IMG_0001.JPG", kIdA);
    const fs::path mov = movie("IMG_0001.MOV", kIdA);
    const fs::path mp4 = movie("IMG_0001.mp4", kIdA);
    const fs::path txt = text("notes.txt");
    const fs::path unknown = text("blob.xyz");
    const fs::path bare = text("README");
    const std::vector<std::pair<std::vector<fs::path>, std::string>> cases = {
        {{}, "FINDER_PAIR_SELECTION_INVALID: Select exactly one image and one video."},
        {{heic}, "FINDER_PAIR_SELECTION_INVALID: Select exactly one image and one video."},
        {{heic, mov, jpg}, "FINDER_PAIR_SELECTION_INVALID: Select exactly one image and one video."},
        {{heic, jpg}, "FINDER_PAIR_SELECTION_INVALID: Select exactly one image and one video, not two images."},
        {{mov, mp4}, "FINDER_PAIR_SELECTION_INVALID: Select exactly one image and one video, not two videos."},
        {{heic, txt}, "FINDER_PAIR_SELECTION_INVALID: notes.txt is neither an image nor a movie."},
        {{unknown, mov},
         "FINDER_PAIR_SELECTION_INVALID: Kestrune could not determine the file type of blob.xyz."},
        {{bare, heic}, "FINDER_PAIR_SELECTION_INVALID: Kestrune could not determine the file type of README."},
        // The first failure ends the selection: the second file is never looked at.
        {{txt, unknown}, "FINDER_PAIR_SELECTION_INVALID: notes.txt is neither an image nor a movie."},
    };
    // The selection is judged before any matching, so each mode must give the same message.
    for (const auto mode : kAllFinderPairingModes) {
        for (const auto& [urls, expected] : cases) {
            EXPECT_EQ(errorText([&] { Reader::readPair(urls, mode); }), expected) << toRawValue(mode);
        }
    }
}

TEST_F(Pairing, FilenameModeComparesBaseNamesIgnoringCase) {
    // 18:30:05 at an offset of +02:00 is 16:30:05 UTC on that day, which is the 1689352205
    // expected below.
    const fs::path heic = still("IMG_0007.HEIC", std::nullopt, "2023:07:14 18:30:05", "+02:00");
    const fs::path lower = movie("img_0007.mov", std::nullopt);
    // Both orders must give the same result: the roles come from the file types and not from the
    // position in the selection.
    for (const auto& urls : {std::vector{heic, lower}, std::vector{lower, heic}}) {
        const auto pair = Reader::readPair(urls, FinderPairingMode::filename);
        EXPECT_EQ(pair.photoURL, heic);
        EXPECT_EQ(pair.videoURL, lower);
        EXPECT_EQ(pair.photoTypeIdentifier, "public.heic");
        EXPECT_EQ(pair.videoTypeIdentifier, "com.apple.quicktime-movie");
        EXPECT_EQ(pair.mode, FinderPairingMode::filename);
        // A pair read from a selection takes its key from the photo's spelling, here upper case,
        // even when the movie is listed first.
        EXPECT_EQ(pair.matchKey, "IMG_0007");
        EXPECT_EQ(pair.creationDate, Date{1689352205});
    }

    // The " (1)" belongs to the base name, so a renamed copy does not match. The message quotes
    // both full file names.
    const fs::path copy = movie("IMG_0007 (1).MOV", std::nullopt);
    EXPECT_EQ(errorText([&] { Reader::readPair({heic, copy}, FinderPairingMode::filename); }),
              "FINDER_PAIR_FILENAME_MISMATCH: Filename-only matching requires identical base filenames "
              "(photo: IMG_0007.HEIC, video: IMG_0007 (1).MOV).");

    const auto dotted = Reader::readPair({still("photo.final.heic", std::nullopt), movie("photo.final.mov", std::nullopt)},
                                         FinderPairingMode::filename);
    // Only the last extension is removed; the dot inside the name stays part of the key.
    EXPECT_EQ(dotted.matchKey, "photo.final");
    EXPECT_EQ(dotted.creationDate, std::nullopt);  // no usable date anywhere: still a pair

    // Case folding beyond ASCII.
    const auto folded = Reader::readPair({still("Straße.heic", std::nullopt), movie("STRASSE.mov", std::nullopt)},
                                         FinderPairingMode::filename);
    // The sharp s folds to "ss", so both names become "strasse" for the comparison. Lower-casing
    // letter by letter would leave them different. The key shown is still the photo's own
    // spelling.
    EXPECT_EQ(folded.matchKey, "Straße");
}

TEST_F(Pairing, MetadataModeMatchesEmbeddedIdentifiersExactly) {
    // The two base names have nothing in common, so a match here can come only from the
    // identifier.
    const fs::path photo = still("IMG_4580.HEIC", kIdA);
    // 19:33:48 at -0400 is 23:33:48 UTC, which gives the 1755473628 expected below.
    const fs::path video = movie("renamed_3.mov", kIdA, "2025-08-17T19:33:48-0400");
    const auto pair = Reader::readPair({video, photo}, FinderPairingMode::metadata);
    EXPECT_EQ(pair.matchKey, kIdA);
    EXPECT_EQ(pair.photoURL, photo);
    EXPECT_EQ(pair.creationDate, Date{1755473628});  // from the movie: the still has no zoned date

    // The same identifier in lower case must count as different, unlike base names, which are
    // compared without regard to case.
    std::string lowerId = kIdA;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char may hold.
    for (auto& c : lowerId) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const fs::path lowerVideo = movie("lower.mov", lowerId);
    EXPECT_EQ(errorText([&] { Reader::readPair({photo, lowerVideo}, FinderPairingMode::metadata); }),
              "FINDER_PAIR_METADATA_MISMATCH: The embedded Live Photo identifiers do not match (photo: " + kIdA +
                  ", video: " + lowerId + ").");

    const std::string imageMissing =
        "FINDER_PAIR_METADATA_MISSING: The image does not expose a Live Photo content identifier. Use Filename "
        "only if you intentionally want to ignore embedded pairing metadata.";
    const std::string movieMissing =
        "FINDER_PAIR_METADATA_MISSING: The movie does not contain the QuickTime Live Photo content identifier. "
        "Use Filename only if you intentionally want to ignore embedded pairing metadata.";
    const fs::path bareStill = still("bare.heic", std::nullopt);
    const fs::path bareMovie = movie("bare.mov", std::nullopt);
    EXPECT_EQ(errorText([&] { Reader::readPair({bareStill, video}, FinderPairingMode::metadata); }), imageMissing);
    EXPECT_EQ(errorText([&] { Reader::readPair({photo, bareMovie}, FinderPairingMode::metadata); }), movieMissing);
    // With both identifiers missing only the image is named, because the image is checked first.
    EXPECT_EQ(errorText([&] { Reader::readPair({bareStill, bareMovie}, FinderPairingMode::metadata); }), imageMissing);
    // The movie is not opened once the image lacks an identifier: a movie that cannot be loaded
    // still ends in the image message.
    const fs::path brokenMovie = text("broken.mov");
    EXPECT_EQ(errorText([&] { Reader::readPair({bareStill, brokenMovie}, FinderPairingMode::metadata); }), imageMissing);
    // With a usable image, the movie's loading error passes unchanged.
    EXPECT_THROW(Reader::readPair({photo, brokenMovie}, FinderPairingMode::metadata), MetadataReadError);
}

TEST_F(Pairing, MediaFilesCollectsEachFileOnceInFinderOrder) {
    // IMG_10 is written before IMG_2, so the order expected below cannot simply be the order of
    // creation.
    still("pick/IMG_10.HEIC", kIdA);
    still("pick/IMG_2.HEIC", kIdA);
    movie("pick/nested/deeper/IMG_2.MOV", kIdA);
    // The hidden file, the hidden folder and the photo library package each hold a proper still,
    // so they are left out for where they are and not for what they contain.
    still("pick/.hidden.heic", kIdA);
    still("pick/.cache/inside.heic", kIdA);
    still("pick/Album.photoslibrary/originals/packaged.heic", kIdA);
    text("pick/notes.txt");
    text("pick/blob.xyz");
    // Also found by walking the folder, so picking it directly as well must not list it twice.
    const fs::path direct = dir / "pick" / "IMG_10.HEIC";
    const fs::path outside = still("elsewhere/IMG_1.jpg", kIdA);
    fs::create_symlink(outside, dir / "pick" / "link.jpg");  // links inside folders are not followed

    // The third path names a file already found, spelled with a dot component, and must be
    // recognised as the same one. The last does not exist and is dropped without an error.
    const auto files = Reader::mediaFiles({dir / "pick", direct, dir / "pick" / "." / "IMG_2.HEIC", dir / "missing.heic"});
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(fs::relative(file, dir.path()).string());
    // The file name decides and not the folder: the nested IMG_2.MOV stands between the two
    // stills. Digits are compared as numbers, which puts IMG_2 before IMG_10.
    EXPECT_EQ(names, (std::vector<std::string>{"pick/IMG_2.HEIC", "pick/nested/deeper/IMG_2.MOV", "pick/IMG_10.HEIC"}));

    EXPECT_TRUE(Reader::mediaFiles({}).empty());
    // A file of another type is dropped silently even when it was picked directly, whereas
    // readPair reports it.
    EXPECT_TRUE(Reader::mediaFiles({dir / "pick" / "notes.txt"}).empty());
}

TEST_F(Pairing, PickedLinksAreResolvedAndOnlyRegularFilesAreUsed) {
    const fs::path target = still("store/IMG_5.heic", kIdA);
    fs::create_symlink(target, dir / "IMG_5-link.heic");
    fs::create_symlink(dir / "store", dir / "folder-link");
    // Its extension says movie, so only a test for regular files can keep it out, whether it is
    // picked itself or through the link to it.
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe.mov", dir / "pipe-link.mov");

    // The result holds the path of the target and not of the link, so later steps see the real
    // file name.
    EXPECT_EQ(Reader::mediaFiles({dir / "IMG_5-link.heic"}), std::vector<fs::path>{target});
    // A folder link that was picked is followed, in contrast to a link that is merely found inside
    // a folder.
    EXPECT_EQ(Reader::mediaFiles({dir / "folder-link"}), std::vector<fs::path>{target});
    // The target and the link to it count once.
    EXPECT_EQ(Reader::mediaFiles({target, dir / "IMG_5-link.heic"}).size(), 1u);
    EXPECT_TRUE(Reader::mediaFiles({dir / "pipe.mov", dir / "pipe-link.mov"}).empty());
}

TEST_F(Pairing, FilenameScanGroupsByLowerCasedBaseName) {
    // Goes through mediaFiles first because scanFolder depends on the order of the list it gets:
    // the file filed last sets the spelling of a group's key.
    const auto scanOf = [&](const std::string& folder) {
        return Reader::scanFolder(Reader::mediaFiles({dir / folder}), FinderPairingMode::filename);
    };
    still("a/IMG_0001.HEIC", std::nullopt);
    movie("a/IMG_0001.MOV", std::nullopt);
    still("a/IMG_0002.HEIC", std::nullopt);
    const auto a = scanOf("a");
    // The count covers all media files found, including the one that ended up without a partner.
    EXPECT_EQ(a.mediaFileCount, 3);
    ASSERT_EQ(a.pairs.size(), 1u);
    EXPECT_EQ(a.pairs[0].matchKey, "IMG_0001");
    EXPECT_EQ(a.issues, std::vector<std::string>{"IMG_0002: expected 1 image + 1 movie, found 1 image(s) + 0 movie(s)."});

    still("b/IMG_0003.HEIC", std::nullopt);
    still("b/IMG_0003.JPG", std::nullopt);
    movie("b/IMG_0003.MOV", std::nullopt);
    const auto b = scanOf("b");
    // Two stills and one movie give no pair at all; the scan does not choose one of the stills.
    EXPECT_TRUE(b.pairs.empty());
    EXPECT_EQ(b.issues,
              std::vector<std::string>{"IMG_0003: expected 1 image + 1 movie, found 2 image(s) + 1 movie(s)."});

    still("c/IMG_0004.HEIC", std::nullopt);
    movie("c/img_0004.mov", std::nullopt);
    const auto c = scanOf("c");
    ASSERT_EQ(c.pairs.size(), 1u);
    // This differs from readPair, where the photo's spelling is kept.
    EXPECT_EQ(c.pairs[0].matchKey, "img_0004");  // the spelling of the last file filed: the movie

    // Pairs in Finder order of the image's name; group issues in plain order of their keys.
    for (const std::string name : {"IMG_10", "IMG_2", "IMG_1"}) {
        still("d/" + name + ".HEIC", std::nullopt);
        movie("d/" + name + ".MOV", std::nullopt);
    }
    // These two have no movie and so become issues. As plain text "img_10x" comes before "img_2x",
    // because '1' sorts before '2', while the pairs above put IMG_2 before IMG_10.
    still("d/img_10x.heic", std::nullopt);
    still("d/img_2x.heic", std::nullopt);
    text("d/readme.txt");
    const auto d = scanOf("d");
    // Three pairs make six files and the two single stills make eight; the text file is not
    // counted.
    EXPECT_EQ(d.mediaFileCount, 8);
    std::vector<std::string> keys;
    for (const auto& pair : d.pairs) keys.push_back(pair.matchKey);
    EXPECT_EQ(keys, (std::vector<std::string>{"IMG_1", "IMG_2", "IMG_10"}));
    EXPECT_EQ(d.issues, (std::vector<std::string>{
                            "img_10x: expected 1 image + 1 movie, found 1 image(s) + 0 movie(s).",
                            "img_2x: expected 1 image + 1 movie, found 1 image(s) + 0 movie(s).",
                        }));

    // An empty list is a valid input and gives an empty result, not an error.
    const auto empty = Reader::scanFolder({}, FinderPairingMode::filename);
    EXPECT_EQ(empty.mediaFileCount, 0);
    EXPECT_TRUE(empty.pairs.empty());
    EXPECT_TRUE(empty.issues.empty());
}

TEST_F(Pairing, MetadataScanReportsImagesThenMoviesThenGroups) {
    // The local time 19:33:48 at -04:00 is 23:33:48 UTC, hence 1755473628 as the creation date of
    // the pair.
    still("m/Z_first.heic", kIdA, "2025:08:17 19:33:48", "-04:00");
    movie("m/a_other_name.mov", kIdA);
    still("m/no_id.heic", std::nullopt);
    movie("m/no_id.mov", std::nullopt);
    // Has a movie's name but no movie content. A scan turns the read failure into an issue line
    // and carries on, where readPair lets the error through.
    text("m/broken.mov");
    // Two stills with one identifier and a single movie form a group that is no pair, and it is
    // reported under the identifier instead of a file name.
    still("m/twin1.jpg", kIdB);
    still("m/twin2.jpg", kIdB);
    movie("m/twin.mov", kIdB);
    const auto scan = Reader::scanFolder(Reader::mediaFiles({dir / "m"}), FinderPairingMode::metadata);
    // All eight files with a media extension count, including the one that cannot be read.
    EXPECT_EQ(scan.mediaFileCount, 8);
    ASSERT_EQ(scan.pairs.size(), 1u);
    EXPECT_EQ(scan.pairs[0].matchKey, kIdA);
    EXPECT_EQ(scan.pairs[0].photoURL, dir / "m" / "Z_first.heic");
    EXPECT_EQ(scan.pairs[0].creationDate, Date{1755473628});
    // The order has three stages: images without an identifier, then movies with a problem in list
    // order, so "broken" before "no_id", and last the incomplete groups.
    EXPECT_EQ(scan.issues, (std::vector<std::string>{
                               "no_id.heic: image has no Live Photo content identifier.",
                               "broken.mov: could not read QuickTime pairing metadata (The movie's box structure is damaged.).",
                               "no_id.mov: movie has no Live Photo content identifier.",
                               kIdB + ": expected 1 image + 1 movie, found 2 image(s) + 1 movie(s).",
                           }));
}

// The platform gives camera raw formats, JPEG XL, WebM, transport streams and 3GPP files types
// of images and movies, and audio and documents types that are neither; a name with such an
// extension is classified by its type, never taken for a file without one.
TEST_F(Pairing, EveryCommonPhotoVideoAudioAndDocumentExtensionHasItsPlatformType) {
    enum Kind { anImage, aMovie, neither };
    // Extensions appear in both upper and lower case on purpose of the lookup, which must give the
    // same kind of answer for either.
    const struct {
        const char* name;
        const char* identifier;
        Kind kind;
    } rows[] = {
        {"a.CR2", "com.canon.cr2-raw-image", anImage},
        {"a.cr3", "com.canon.cr3-raw-image", anImage},
        {"a.NEF", "com.nikon.raw-image", anImage},
        {"a.ARW", "com.sony.arw-raw-image", anImage},
        {"a.RAF", "com.fuji.raw-image", anImage},
        {"a.ORF", "com.olympus.raw-image", anImage},
        {"a.RW2", "com.panasonic.rw2-raw-image", anImage},
        {"a.dng", "com.adobe.raw-image", anImage},
        {"a.jxl", "public.jpeg-xl", anImage},
        {"a.webm", "org.webmproject.webm", aMovie},
        {"a.MTS", "public.avchd-mpeg-2-transport-stream", aMovie},
        {"a.m2ts", "public.avchd-mpeg-2-transport-stream", aMovie},
        {"a.3gp", "public.3gpp", aMovie},
        {"a.3G2", "public.3gpp2", aMovie},
        {"a.mp3", "public.mp3", neither},
        {"a.m4a", "com.apple.m4a-audio", neither},
        {"a.aac", "public.aac-audio", neither},
        {"a.WAV", "com.microsoft.waveform-audio", neither},
        {"a.aiff", "public.aiff-audio", neither},
        {"a.aif", "public.aiff-audio", neither},
        {"a.flac", "org.xiph.flac", neither},
        {"a.caf", "com.apple.coreaudio-format", neither},
        {"a.mid", "public.midi-audio", neither},
        {"a.pdf", "com.adobe.pdf", neither},
        {"a.rtf", "public.rtf", neither},
        {"a.html", "public.html", neither},
        {"a.csv", "public.comma-separated-values-text", neither},
        {"a.md", "net.daringfireball.markdown", neither},
        {"a.doc", "com.microsoft.word.doc", neither},
        {"a.docx", "org.openxmlformats.wordprocessingml.document", neither},
        {"a.xls", "com.microsoft.excel.xls", neither},
        {"a.xlsx", "org.openxmlformats.spreadsheetml.sheet", neither},
        {"a.ppt", "com.microsoft.powerpoint.ppt", neither},
        {"a.pptx", "org.openxmlformats.presentationml.presentation", neither},
        {"a.odt", "org.oasis-open.opendocument.text", neither},
        {"a.ods", "org.oasis-open.opendocument.spreadsheet", neither},
        {"a.odp", "org.oasis-open.opendocument.presentation", neither},
        {"a.epub", "org.idpf.epub-container", neither},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // None of these files was written to disk, so the type has to come from the name alone.
        const auto type = Reader::fileType(dir / row.name);
        // Must be an ASSERT, because the lines after it dereference the optional.
        ASSERT_TRUE(type.has_value());
        EXPECT_EQ(type->identifier, row.identifier);
        // Both flags are checked in each row, so a type marked as neither must deny both, and an
        // image must not pass as a movie as well.
        EXPECT_EQ(type->conformsToImage, row.kind == anImage);
        EXPECT_EQ(type->conformsToMovie, row.kind == aMovie);
    }

    // Picked beside a Live Photo half, audio and documents are named as neither.
    const fs::path heic = still("IMG_0009.HEIC", std::nullopt);
    for (const std::string name : {"voice memo.m4a", "report.docx", "song.flac"}) {
        EXPECT_EQ(errorText([&] { Reader::readPair({heic, text(name)}, FinderPairingMode::filename); }),
                  "FINDER_PAIR_SELECTION_INVALID: " + name + " is neither an image nor a movie.");
    }
    // A raw still and a WebM clip of one name pair; the audio and the document beside them count
    // for nothing.
    still("raw/DSC_0001.NEF", std::nullopt);
    movie("raw/DSC_0001.webm", std::nullopt);
    text("raw/DSC_0001.wav");
    text("raw/notes.pdf");
    const auto scan = Reader::scanFolder(Reader::mediaFiles({dir / "raw"}), FinderPairingMode::filename);
    // The wav has the same base name as the pair. It is left out before grouping, so the group
    // still has one image and one movie.
    EXPECT_EQ(scan.mediaFileCount, 2);
    ASSERT_EQ(scan.pairs.size(), 1u);
    EXPECT_EQ(scan.pairs[0].photoTypeIdentifier, "com.nikon.raw-image");
    EXPECT_EQ(scan.pairs[0].videoTypeIdentifier, "org.webmproject.webm");
    EXPECT_TRUE(scan.issues.empty());
}

// One name may reach us composed ("é" as one code point) or decomposed ("e" and a combining
// accent), depending on the file system it came from. Both spellings are one base name; each
// file keeps its own spelling wherever it is shown.
TEST_F(Pairing, ComposedAndDecomposedSpellingsOfANameAreOneName) {
    // Written as byte escapes so that the spelling does not depend on how an editor or compiler
    // treats accented text. C3 A9 is one code point in UTF-8; the next string has a plain e
    // followed by the two bytes of the combining accent.
    const std::string composed = "Caf\xC3\xA9";      // Café, U+00E9
    const std::string decomposed = "Cafe\xCC\x81";   // Cafe + U+0301
    const std::string upperComposed = "CAF\xC3\x89";  // CAFÉ, U+00C9

    const fs::path image = still("pick/" + composed + ".HEIC", std::nullopt);
    const fs::path video = movie("pick/" + decomposed + ".MOV", std::nullopt);
    const auto pair = Reader::readPair({video, image}, FinderPairingMode::filename);
    // The movie is listed first and spelled differently, yet the key is the image's spelling.
    EXPECT_EQ(pair.matchKey, composed);
    // The path must come back with its own bytes, so normalising may serve the comparison but must
    // not change the file's name.
    EXPECT_EQ(pair.videoURL, video);
    // Combines both differences: the still has a composed capital and the movie a decomposed small
    // letter, so case folding and normalising have to work together.
    const auto folded = Reader::readPair({still("pick2/" + upperComposed + ".jpg", std::nullopt), video},
                                         FinderPairingMode::filename);
    EXPECT_EQ(folded.matchKey, upperComposed);
    // Another letter is another name, accent or not.
    const fs::path plain = movie("pick3/Cafe.MOV", std::nullopt);
    EXPECT_EQ(errorText([&] { Reader::readPair({image, plain}, FinderPairingMode::filename); }),
              "FINDER_PAIR_FILENAME_MISMATCH: Filename-only matching requires identical base filenames "
              "(photo: " + composed + ".HEIC, video: Cafe.MOV).");

    const auto scan = Reader::scanFolder(Reader::mediaFiles({dir / "pick"}), FinderPairingMode::filename);
    EXPECT_EQ(scan.mediaFileCount, 2);
    ASSERT_EQ(scan.pairs.size(), 1u);
    EXPECT_TRUE(scan.issues.empty());
    // Each half keeps the spelling it has on disk, although they were grouped under one name.
    EXPECT_EQ(scan.pairs[0].photoURL, image);
    EXPECT_EQ(scan.pairs[0].videoURL, video);
    EXPECT_EQ(scan.pairs[0].matchKey, decomposed);  // the spelling of the last file filed: the movie

    // A group that is not a pair is reported once, under the spelling filed last.
    still("group/" + decomposed + ".jpg", std::nullopt);
    // Upper case and composed, while the other still is decomposed and the movie composed in lower
    // case. The three spellings must fall into one group, or there would be several issues.
    still("group/" + upperComposed + ".heic", std::nullopt);
    movie("group/" + composed + ".mov", std::nullopt);
    const auto group = Reader::scanFolder(Reader::mediaFiles({dir / "group"}), FinderPairingMode::filename);
    EXPECT_TRUE(group.pairs.empty());
    // The movie is filed after the two stills, so the issue carries its composed spelling.
    EXPECT_EQ(group.issues, std::vector<std::string>{composed +
                                                     ": expected 1 image + 1 movie, found 2 image(s) + 1 movie(s)."});
}

TEST_F(Pairing, CancelledScanEndsWithCancellationAndNoResult) {
    std::vector<fs::path> files;
    for (int i = 0; i < 50; ++i) {
        // The paths are handed to scanFolder directly, so the cancellation tested is that of the
        // scan and not of the file search.
        files.push_back(still("many/IMG_" + std::to_string(i) + ".heic", kIdA));
        files.push_back(movie("many/IMG_" + std::to_string(i) + ".mov", kIdA));
    }
    std::stop_source cancelled;
    // The stop is requested before the scan starts, so the outcome does not depend on timing.
    cancelled.request_stop();
    for (const auto mode : kAllFinderPairingModes) {
        // scanFolder takes no token as an argument; it has to pick up the one that withStopToken
        // puts in force around the call. A partial result would count as a failure here, since
        // only the exception is accepted.
        EXPECT_THROW(withStopToken(cancelled.get_token(), [&] { return Reader::scanFolder(files, mode); }),
                     CancellationError)
            << toRawValue(mode);
    }
}

}  // namespace
}  // namespace kestrune
