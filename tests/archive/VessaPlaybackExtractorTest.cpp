/*
 * Exercises extraction of a Live Photo pair from crafted archives into a per-archive folder,
 * together with the choice of file extensions and the staging key. Most tests build an archive in
 * memory, change it where needed, write it to a temporary directory, extract it and then compare
 * the staged bytes or the reason for refusal. Redirected roots must exist before an extraction,
 * because the expected staging folder is worked out from them. The later tests cover behaviour
 * over time: reuse of staged files, six threads on one archive, a stopped task, and a folder that
 * blocks a staged file.
 */
#include "ArchiveFixtures.hpp"
#include "archive/VessaLightManifest.hpp"
#include "archive/VessaPlaybackExtractor.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/SafeFile.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <limits>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// Overwrites the start of a pattern buffer, so the result keeps the requested size instead of
// growing by the head. The size must be at least that of the head, since the copy does not check
// for room.
std::vector<std::uint8_t> withHead(std::vector<std::uint8_t> head, std::size_t size, std::uint32_t seed) {
    auto bytes = patternBytes(size, seed);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

// The JPEG signature makes the bytes decide the photo's extension, whatever name the manifest
// gives. The rest is pattern data that makes a wrong offset or a short copy visible in a
// comparison.
const std::vector<std::uint8_t> kJpeg = withHead({0xFF, 0xD8, 0xFF, 0xE0}, 3000, 1);
// Needs no signature, because a video's extension is derived from its name alone. With the photo's
// 3000 bytes it makes a payload of 10000 bytes, the figure that the bounds cases below rely on.
const std::vector<std::uint8_t> kMovie = patternBytes(7000, 2);

fs::path viewerRoot(const RedirectedRoots& roots) { return roots.root() / "tmp" / "KestruneVessaViewer"; }

// Turns a refusal into its reason text so that one equality check covers both the throw and the
// message. Other exception types pass through and fail the calling test, and a body that does not
// throw yields a marker that matches no expected reason. The full description is checked here too,
// so each use also covers the prefix.
std::string reasonOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const VessaPlaybackError& error) {
        EXPECT_EQ(error.errorDescription(), "Could not open .vessa: " + error.reason());
        return error.reason();
    }
    return "(no error)";
}

}  // namespace

TEST(VessaPlaybackExtractor, StagesBothResourcesInThePrivateTemporaryRoot) {
    RedirectedRoots roots;
    TemporaryDirectory dir;
    // The photo is named HEIC but holds JPEG bytes, so the staged name shows which of the two
    // wins: photo.jpg. The upper-case MOV must come out in lower case.
    craftArchive(kJpeg, kMovie, "IMG_0001.HEIC", "IMG_0001.MOV").write(dir / "a.vessa");
    const auto staged = VessaPlaybackExtractor::extract(dir / "a.vessa");
    EXPECT_EQ(staged.photoURL.filename(), "photo.jpg");
    EXPECT_EQ(staged.videoURL.filename(), "paired-video.mov");
    // One folder level lies between the viewer root and the staged files, and both files share it.
    // That level separates the states of different archives.
    EXPECT_EQ(staged.photoURL.parent_path().parent_path(), viewerRoot(roots));
    EXPECT_EQ(staged.videoURL.parent_path(), staged.photoURL.parent_path());
    EXPECT_EQ(readFile(staged.photoURL), kJpeg);
    EXPECT_EQ(readFile(staged.videoURL), kMovie);
    // Lists the whole folder rather than testing for two names, so a temporary file left behind by
    // staging would fail here.
    EXPECT_EQ(listTree(staged.photoURL.parent_path()), (std::vector<std::string>{"paired-video.mov", "photo.jpg"}));
}

TEST(VessaPlaybackExtractor, ReusesStagedFilesWhileTheArchiveIsUnchanged) {
    RedirectedRoots roots;
    TemporaryDirectory dir;
    craftArchive(kJpeg, kMovie).write(dir / "a.vessa");
    const auto first = VessaPlaybackExtractor::extract(dir / "a.vessa");
    // A staged file of the right size is trusted as it is; one of another size is staged again.
    const auto sameSize = patternBytes(kJpeg.size(), 77);
    // Still 3000 bytes but with other content, so finding it unchanged afterwards proves that the
    // file was reused and not copied again. The five bytes written to the video differ from the
    // expected 7000 and force a new copy.
    writeFile(first.photoURL, sameSize);
    writeFile(first.videoURL, "short");
    const auto second = VessaPlaybackExtractor::extract(dir / "a.vessa");
    EXPECT_EQ(second.photoURL, first.photoURL);
    EXPECT_EQ(second.videoURL, first.videoURL);
    EXPECT_EQ(readFile(second.photoURL), sameSize);
    EXPECT_EQ(readFile(second.videoURL), kMovie);

    // A new modification time is a new archive state with a folder of its own.
    fs::last_write_time(dir / "a.vessa", fs::last_write_time(dir / "a.vessa") + std::chrono::seconds(5));
    const auto touched = VessaPlaybackExtractor::extract(dir / "a.vessa");
    EXPECT_NE(touched.photoURL.parent_path(), first.photoURL.parent_path());
    // The first folder still holds the altered photo, so getting the original bytes here shows
    // that the new folder was filled from the archive.
    EXPECT_EQ(readFile(touched.photoURL), kJpeg);
    EXPECT_EQ(listTree(viewerRoot(roots)).size(), 6u);  // two folders of two files
}

TEST(VessaPlaybackExtractor, StagingKeyIsFnv1aOfPathSizeAndTime) {
    // Reference values of 64-bit FNV-1a: "" and "a".
    auto fnv = [](const std::string& text) {
        // Each byte is XORed in before the multiplication, which is what distinguishes FNV-1a from
        // FNV-1. The product wraps modulo 2^64 by unsigned arithmetic, and the unsigned char loop
        // variable keeps bytes above 0x7F from being sign-extended.
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
        return hash;
    };
    // Checks the local hash against known values first, so that a mismatch further down points to
    // the key's text or formatting and not to this helper.
    ASSERT_EQ(fnv(""), 0xcbf29ce484222325ull);
    ASSERT_EQ(fnv("a"), 0xaf63dc4c8601ec8cull);
    auto hex = [](std::uint64_t v) {
        char text[17];
        // No zero padding is applied, so a hash with leading zero digits gives a key shorter than
        // 16 characters. The buffer holds the longest case, 16 digits and the terminator.
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
        return std::string(text);
    };
    // The hashed text is path, size and time joined by bars. Changing the separator or the number
    // format changes the key, and files staged under the old key are then no longer found.
    EXPECT_EQ(VessaPlaybackExtractor::stagingKey("/x/a.vessa", 1234, 1714566896.25),
              hex(fnv("/x/a.vessa|1234|1714566896.25")));
    // A whole number of seconds keeps its ".0"; printing it as an integer would give a different
    // hash.
    EXPECT_EQ(VessaPlaybackExtractor::stagingKey("/x/a.vessa", 1234, 1714566896.0),
              hex(fnv("/x/a.vessa|1234|1714566896.0")));
    // An unknown size or time is hashed as 0 or 0.0, so a key can be formed without either of
    // them.
    EXPECT_EQ(VessaPlaybackExtractor::stagingKey("/x/a.vessa", std::nullopt, std::nullopt),
              hex(fnv("/x/a.vessa|0|0.0")));
    // 0.1 has no exact binary form, so this pins the short decimal text; printing 17 significant
    // digits would change the key.
    EXPECT_EQ(VessaPlaybackExtractor::stagingKey("/x/a.vessa", 1, 0.1), hex(fnv("/x/a.vessa|1|0.1")));
}

TEST(VessaPlaybackExtractor, RefusesWhatPlaybackCannotUseWithItsReason) {
    using Json = nlohmann::json;
    // Used as an offset it makes a plain sum wrap: adding the video's 7000 bytes gives 6999, which
    // would look as if it lay inside the 10000-byte payload. Bounds must therefore be checked
    // without relying on that sum.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Returns a reference into the crafted manifest, so an assignment through it changes what is
    // written to disk. The explicit return type matters, as a deduced one would return a copy.
    auto photoOf = [](CraftedArchive& a) -> Json& { return a.manifest["resources"][0]; };
    auto videoOf = [](CraftedArchive& a) -> Json& { return a.manifest["resources"][1]; };
    // Each entry damages one thing in a valid archive and names the exact reason. Several sit one
    // step past a limit: a manifest length of manifest plus payload plus 1 ends one byte beyond
    // the file, and a video of 7001 bytes at offset 3000 ends at 10001 of 10000. The number 3e811
    // is valid JSON grammar but too large for a double. Entries with an unused role must still be
    // well formed, and role names are case-sensitive.
    const std::pair<std::function<void(CraftedArchive&)>, std::string> cases[] = {
        {[](CraftedArchive& a) { a.major = 2; }, "unsupported major version 2"},
        {[](CraftedArchive& a) { a.major = 0; }, "unsupported major version 0"},
        {[](CraftedArchive& a) { a.flags = 1; }, "unsupported header flags 1"},
        {[](CraftedArchive& a) { a.flags = 4294967295u; }, "unsupported header flags 4294967295"},
        {[](CraftedArchive& a) { a.manifestLength = 0; }, "unreasonable manifest length"},
        {[](CraftedArchive& a) { a.manifestLength = 16 * 1024 * 1024 + 1; }, "unreasonable manifest length"},
        {[&](CraftedArchive& a) { a.manifestLength = most; }, "unreasonable manifest length"},
        {[](CraftedArchive& a) { a.manifestLength = VessaLightManifest::kMaximumManifestLength + 1; },
         "unreasonable manifest length"},
        {[](CraftedArchive& a) { a.manifestLength = a.manifestBytes().size() + a.payload.size() + 1; },
         "manifest extends beyond file"},
        {[](CraftedArchive& a) { a.manifestText = "{\"resources\": ["; }, "invalid manifest JSON"},
        {[](CraftedArchive& a) { a.manifest.erase("resources"); }, "invalid manifest JSON"},
        {[](CraftedArchive& a) { a.manifestText = "{\"resources\": [], \"x\": 3e811}"; }, "invalid manifest JSON"},
        {[&](CraftedArchive& a) { photoOf(a)["offset"] = "0"; }, "invalid manifest JSON"},
        {[&](CraftedArchive& a) { videoOf(a)["length"] = -5; }, "invalid manifest JSON"},
        {[&](CraftedArchive& a) { videoOf(a).erase("uniformTypeIdentifier"); }, "invalid manifest JSON"},
        {[&](CraftedArchive& a) { a.manifest["resources"].push_back({{"role", "extra"}}); }, "invalid manifest JSON"},
        // Past the manifest limits inside a key that is otherwise ignored.
        {[](CraftedArchive& a) { a.manifest["x"] = Json::parse(std::string(32, '[') + std::string(32, ']')); },
         "invalid manifest JSON"},
        {[](CraftedArchive& a) { a.manifest["x"] = Json(std::vector<int>(10'000)); }, "invalid manifest JSON"},
        {[](CraftedArchive& a) { a.manifest["resources"].erase(1); }, "Live Photo resource pair is incomplete"},
        {[&](CraftedArchive& a) { videoOf(a)["role"] = "PairedVideo"; }, "Live Photo resource pair is incomplete"},
        {[&](CraftedArchive& a) { photoOf(a)["length"] = 0; }, "resource payload is out of bounds"},
        {[&](CraftedArchive& a) { videoOf(a)["length"] = kMovie.size() + 1; }, "resource payload is out of bounds"},
        {[&](CraftedArchive& a) { videoOf(a)["offset"] = most; }, "resource payload is out of bounds"},
        {[&](CraftedArchive& a) { photoOf(a)["length"] = most; }, "resource payload is out of bounds"},
    };
    RedirectedRoots roots;
    TemporaryDirectory dir;
    for (const auto& [change, reason] : cases) {
        // Starts from a fresh archive each time, because the changes edit it in place and would
        // otherwise add up from case to case.
        CraftedArchive archive = craftArchive(kJpeg, kMovie);
        change(archive);
        archive.write(dir / "a.vessa");
        EXPECT_EQ(reasonOf([&] { VessaPlaybackExtractor::extract(dir / "a.vessa"); }), reason);
    }
    const auto valid = craftArchive(kJpeg, kMovie).bytes();
    // The fixed header takes 24 bytes, so 23 is the longest file that is still too short for it.
    writeFile(dir / "short", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 23));
    EXPECT_EQ(reasonOf([&] { VessaPlaybackExtractor::extract(dir / "short"); }), "truncated fixed header");
    auto wrongMagic = valid;
    // Alters the last of the eight signature bytes, so a comparison that stopped early would let
    // this file through.
    wrongMagic[7] = 'X';
    writeFile(dir / "magic", wrongMagic);
    EXPECT_EQ(reasonOf([&] { VessaPlaybackExtractor::extract(dir / "magic"); }), "invalid magic");
    fs::create_directory(dir / "folder.vessa");
    EXPECT_EQ(reasonOf([&] { VessaPlaybackExtractor::extract(dir / "folder.vessa"); }),
              "could not determine archive size");
    // A missing file is reported as a filesystem error, not as a playback error, which is why this
    // check does not go through reasonOf.
    EXPECT_THROW(VessaPlaybackExtractor::extract(dir / "missing.vessa"), fs::filesystem_error);
    // Nothing was staged for any refused archive.
    for (const auto& entry : listTree(viewerRoot(roots))) {
        // A slash would mean a file inside a key folder. An empty key folder is tolerated, because
        // a refusal may come after the folder has been made.
        EXPECT_EQ(entry.find('/'), std::string::npos) << entry;
    }
}

TEST(VessaPlaybackExtractor, PlaysWhatTheStrictReaderWouldRefuse) {
    RedirectedRoots roots;
    TemporaryDirectory dir;
    CraftedArchive archive = craftArchive(kJpeg, kMovie);
    archive.minor = 7;
    archive.manifest["format"] = "something else";
    archive.manifest["unknown"] = {1, 2, 3};
    auto& resources = archive.manifest["resources"];
    // Puts the video first. The offsets move with their entries, so lookup has to go by role and
    // each entry must still lead to its own bytes.
    std::swap(resources[0], resources[1]);
    // A second photo entry, one byte long. The comparison with the full photo below fails if a
    // later entry replaces the first one with that role.
    resources.push_back({{"role", "photo"}, {"originalFilename", "second.png"}, {"uniformTypeIdentifier", "x"},
                         {"offset", 0}, {"length", 1}, {"extra", true}});
    // After the swap, index 0 is the video. Its digest is not even hexadecimal, yet playback must
    // still stage it.
    resources[0]["sha256"] = "not checked";
    archive.payload.push_back(0xEE);  // trailing bytes
    archive.write(dir / "lenient.vessa");
    const auto staged = VessaPlaybackExtractor::extract(dir / "lenient.vessa");
    EXPECT_EQ(readFile(staged.photoURL), kJpeg);
    EXPECT_EQ(readFile(staged.videoURL), kMovie);
}

TEST(VessaPlaybackExtractor, ChoosesExtensionsFromBytesThenNameThenType) {
    TemporaryDirectory dir;
    // The first eight bytes of an ISO media file, with "ftyp" at offset 4. The brand that tells
    // the formats apart follows at offset 8, where the helper below appends its letters.
    const std::vector<std::uint8_t> ftyp = {0, 0, 0, 24, 'f', 't', 'y', 'p'};
    auto brand = [&](std::vector<std::uint8_t> letters) {
        auto head = ftyp;
        head.insert(head.end(), letters.begin(), letters.end());
        return withHead(head, 64, 3);
    };
    // One photo payload with the name and type the manifest would give it, and the extension
    // expected from the three together.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string name;
        std::string type;
        std::string extension;
    };
    // Carries no known signature, so the name decides in these cases, and the type only when the
    // name offers no usable extension.
    const auto plain = patternBytes(64, 9);
    // Ordered by source: bytes, then name, then type. MIF1 shows that brands match in any letter
    // case, while an unknown brand falls through to the name. A name's extension may have ten
    // characters but not eleven, and must be ASCII letters or digits; a leading dot alone, as in
    // ".heic", does not count as one. An extension from the name is only lowered, so "Jpeg" stays
    // "jpeg", whereas the type public.JPEG maps to "jpg". With nothing usable the result is "img".
    // Two bytes of a JPEG signature are not enough to match.
    const Case cases[] = {
        {withHead({0xFF, 0xD8, 0xFF}, 64, 3), "IMG_0001.HEIC", "public.heic", "jpg"},
        {{0xFF, 0xD8, 0xFF}, "x", "y", "jpg"},
        {withHead({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 64, 3), "a.jpg", "public.jpeg", "png"},
        {brand({'M', 'I', 'F', '1'}), "a.jpg", "", "heic"},
        {brand({'h', 'e', 'v', 'x'}), "", "", "heic"},
        {brand({'a', 'v', 'i', 's'}), "a.jpg", "", "avif"},
        {brand({0xC3, 0xA9, 'i', 'c'}), "a.Jpeg", "", "jpeg"},
        {plain, "IMG_0001.HEIC", "public.jpeg", "heic"},
        {plain, "archive.0123456789", "", "0123456789"},
        {plain, "noextension", "public.png", "png"},
        {plain, "noextension", "public.JPEG", "jpg"},
        {plain, "noextension", "public.heif", "heic"},
        {plain, "noextension", "com.example.raw", "img"},
        {plain, "x.toolongextension", "public.png", "png"},
        {plain, "x.ABCDEFGHIJK", "", "img"},
        {plain, "x.a-b", "public.heic", "heic"},
        {plain, "x.\xC3\xA9t\xC3\xA9", "", "img"},
        {plain, "x.", "", "img"},
        {plain, ".heic", "", "img"},
        {plain, "x.he/ic", "", "img"},
        {{0xFF, 0xD8}, "short.png", "", "png"},
    };
    for (const auto& c : cases) {
        writeFile(dir / "bytes", c.bytes);
        FileDescriptor fd = openForReading(dir / "bytes");
        EXPECT_EQ(VessaPlaybackExtractor::photoFileExtension(fd.get(), 0, c.name, c.type, dir / "bytes"), c.extension)
            << c.name << " " << c.type;
    }
    // Only the name counts here, and "mov" is the fallback. The explicit length 9 keeps the NUL
    // inside the string; that name must yield neither "mp4", as if it were cut at the NUL, nor
    // "sh", the part after the last dot.
    const std::pair<std::string, std::string> videos[] = {
        {"IMG_0001.MP4", "mp4"}, {"IMG_0001", "mov"},           {"clip.M4V", "m4v"},
        {"x.m/p4", "mov"},       {"x.toolongextension", "mov"}, {std::string("x.mp4\0.sh", 9), "mov"},
        {"x.", "mov"},           {"x. mp4", "mov"},
    };
    for (const auto& [name, extension] : videos) {
        EXPECT_EQ(VessaPlaybackExtractor::videoFileExtension(name), extension) << name;
    }
}

TEST(VessaPlaybackExtractor, ConcurrentExtractionsOfOneArchiveEachSeeWholeFiles) {
    RedirectedRoots roots;
    TemporaryDirectory dir;
    // Several megabytes make it likely that the copies overlap in time. The extra 11 and 13 bytes
    // keep both lengths off round buffer sizes, so a lost final partial block would show.
    const auto photo = withHead({0xFF, 0xD8, 0xFF}, 3 * 1024 * 1024 + 11, 4);
    const auto video = patternBytes(5 * 1024 * 1024 + 13, 5);
    craftArchive(photo, video).write(dir / "a.vessa");
    constexpr int kExtractions = 6;
    // Holds the threads until all have arrived, so that they enter the extraction together. The
    // count must equal the number of threads started, or they would wait forever.
    std::barrier start(kExtractions);
    std::vector<std::thread> threads;
    // Both vectors get their full size before a thread starts, and each thread writes only its own
    // slot, so no lock is needed. Growing them while threads run would break that.
    std::vector<std::string> problems(kExtractions);
    std::vector<fs::path> folders(kExtractions);
    for (int i = 0; i < kExtractions; ++i) {
        // The index is captured by value, since the loop variable changes while the thread runs.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                const auto staged = VessaPlaybackExtractor::extract(dir / "a.vessa");
                folders[i] = staged.photoURL.parent_path();
                // Read right away, while the others may still be staging.
                if (readFile(staged.photoURL) != photo) problems[i] += "photo differs; ";
                if (readFile(staged.videoURL) != video) problems[i] += "video differs; ";
            } catch (const std::exception& error) {
                // An exception leaving a thread function would terminate the whole test program,
                // so it is kept as text and reported after the join.
                problems[i] = error.what();
            }
        });
    }
    // The slots may be read only after every thread has finished, and the archive's directory must
    // outlive the extractions.
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kExtractions; ++i) {
        EXPECT_EQ(problems[i], "") << i;
        EXPECT_EQ(folders[i], folders[0]);
    }
    // No staging file from any of the six extractions may remain beside the two results.
    EXPECT_EQ(listTree(folders[0]), (std::vector<std::string>{"paired-video.mov", "photo.jpg"}));
}

TEST(VessaPlaybackExtractor, CancelledTaskLeavesNoPartialFile) {
    RedirectedRoots roots;
    TemporaryDirectory dir;
    craftArchive(kJpeg, kMovie).write(dir / "a.vessa");
    std::stop_source source;
    // The stop is requested before the extraction begins, so the outcome does not depend on
    // timing.
    source.request_stop();
    withStopToken(source.get_token(),
                  [&] { EXPECT_THROW(VessaPlaybackExtractor::extract(dir / "a.vessa"), CancellationError); });
    const auto entries = listTree(viewerRoot(roots));
    // Stops the test if the count is wrong, because the first entry is used on the next line.
    ASSERT_EQ(entries.size(), 1u);  // the key folder only
    // Runs outside the stopped token and must succeed in the same folder, so the empty folder left
    // by the cancelled run does not block a retry.
    EXPECT_EQ(VessaPlaybackExtractor::extract(dir / "a.vessa").photoURL.parent_path(), viewerRoot(roots) / entries[0]);
}

// A folder where a staged file belongs would make every later extraction of that archive fail.
// Inside our own staging tree it is cleared; anywhere else (a key folder that leads out of the
// tree, a destination of a direct call) nothing is removed and the staging file cannot be made.
TEST(VessaPlaybackExtractor, AFolderWhereAStagedFileBelongsIsClearedOnlyInsideItsOwnTree) {
    RedirectedRoots roots;
    TemporaryDirectory dir;
    craftArchive(kJpeg, kMovie).write(dir / "a.vessa");
    const auto first = VessaPlaybackExtractor::extract(dir / "a.vessa");
    fs::remove(first.photoURL);
    // The folder is given content on purpose: a plain remove fails on a directory that is not
    // empty, so clearing it has to be recursive.
    fs::create_directories(first.photoURL / "nested");
    writeFile(first.photoURL / "nested" / "file", "in the way");
    const auto second = VessaPlaybackExtractor::extract(dir / "a.vessa");
    EXPECT_EQ(second.photoURL, first.photoURL);
    EXPECT_EQ(readFile(second.photoURL), kJpeg);

    // The key folder is a link to a folder elsewhere: what is there stays.
    const fs::path keyFolder = first.photoURL.parent_path();
    // The real folder must go first, because a link cannot be created under a name that exists.
    fs::remove_all(keyFolder);
    // Repeats the blocked name behind the link. The file inside it shows at the end whether
    // anything was removed outside the staging tree.
    fs::create_directories(dir / "elsewhere" / "photo.jpg");
    writeFile(dir / "elsewhere" / "photo.jpg" / "keep", "mine");
    fs::create_directory_symlink(dir / "elsewhere", keyFolder);
    try {
        VessaPlaybackExtractor::extract(dir / "a.vessa");
        ADD_FAILURE() << "staged through a link out of the tree";
    } catch (const VessaPlaybackError& error) {
        EXPECT_EQ(error.reason(), "could not create staging file");
    } catch (const fs::filesystem_error&) {
        // A linked key folder may also be refused as it is made; either way nothing is touched.
    }
    EXPECT_EQ(readFile(dir / "elsewhere" / "photo.jpg" / "keep"), std::vector<std::uint8_t>({'m', 'i', 'n', 'e'}));

    fs::create_directories(dir / "plain" / "photo.jpg");
    const FileDescriptor archive = openForReading(dir / "a.vessa");
    EXPECT_EQ(reasonOf([&] {
                  // The requested range lies well inside the archive, whose payload alone is 10000
                  // bytes, so the destination is what causes the refusal.
                  VessaPlaybackExtractor::copyPayload(archive.get(), 100, 10, dir / "plain" / "photo.jpg",
                                                      dir / "a.vessa");
              }),
              "could not create staging file");
    EXPECT_TRUE(fs::is_directory(dir / "plain" / "photo.jpg"));
    // Checks that the failed copy left no temporary file next to the destination.
    EXPECT_EQ(listTree(dir / "plain"), std::vector<std::string>{"photo.jpg"});
}
