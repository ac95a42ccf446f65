// Manifests built to exhaust memory, read by the light reader (thumbnailer, playback staging) and
// the full reader, each in a child process whose peak is measured; and real archives, which must
// still read.
#include "ArchiveFixtures.hpp"
#include "archive/VessaLightManifest.hpp"
#include "archive/VessaReader.hpp"
#include "archive/VessaWriter.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/SafeFile.hpp"
#include "support/PeakMemory.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMostPeakGrowth = 64 * 1024 * 1024;
constexpr std::size_t k16MiB = 16 * 1024 * 1024;
// Taken from the reader itself, so the rows built at the cap follow it when it changes.
constexpr std::size_t kLightCap = VessaLightManifest::kMaximumManifestLength;

const std::vector<std::uint8_t> kPhoto = patternBytes(300, 1);
const std::vector<std::uint8_t> kVideo = patternBytes(700, 2);

// Appends whole copies only, so the result may fall short of `length` but never passes it. With
// "{}," and 16 MiB - 3 it makes 5592404 copies, 16777212 bytes; the "[" and "{}]" added by the
// caller bring that to exactly 16 MiB. `piece` must not be empty, or the loop would not end.
std::string repeated(const std::string& piece, std::size_t length) {
    std::string text;
    text.reserve(length);
    while (text.size() + piece.size() <= length) text += piece;
    return text;
}

// A valid manifest whose ignored key "x" holds `value`, padded with spaces to `length`.
std::string besideAValidManifest(const std::string& value, std::size_t length) {
    nlohmann::json manifest = craftArchive(kPhoto, kVideo).manifest;
    std::string text = manifest.dump();
    // The last character of a compact dump is the closing brace, so inserting before it makes "x"
    // the last member of the top-level object.
    text.insert(text.size() - 1, ",\"x\":" + value);
    // JSON allows spaces after the value, so padding keeps the text valid. A text already longer
    // than `length` is left as it is, which is why the nesting rows ask for half the length minus
    // 400 levels: two brackets a level leave 800 bytes for the rest of the manifest.
    if (text.size() < length) text.append(length - text.size(), ' ');
    return text;
}

// `levels` arrays inside one another.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Names just the outcomes the rows expect. The shared default still makes a comparison fail when
// the reader refuses for a different reason.
const char* failureName(VessaLightManifest::Failure failure) {
    using Failure = VessaLightManifest::Failure;
    switch (failure) {
        case Failure::none: return "none";
        case Failure::manifestLength: return "manifestLength";
        case Failure::json: return "json";
        default: return "another failure";
    }
}

// The light reader hands back its refusal in the `failure` field, so the result is turned into
// text that can be compared like that of fullOutcome.
std::string lightOutcome(const fs::path& path) {
    const FileDescriptor fd = openForReading(path);
    return failureName(VessaLightManifest::read(fd.get(), fs::file_size(path), path).failure);
}

// The constructor alone reads and checks the manifest, so building the reader is the whole trial;
// a refusal arrives as an exception whose description becomes the outcome.
std::string fullOutcome(const fs::path& path) {
    try {
        VessaReader reader(path);
        return "opened";
    } catch (const KestruneError& error) {
        return error.errorDescription();
    }
}

}  // namespace

TEST(ManifestLimits, HostileManifestsAreRefusedWithinBoundedMemory) {
    // The row of bare "[" never closes its brackets. Expecting this text for it, and not a syntax
    // error, shows that the depth limit acts while the text is still being read.
    const std::string tooDeep = "INVALID_MANIFEST: The manifest JSON is invalid: The data nests more than 32 levels deep.";
    const std::string tooMany = "INVALID_MANIFEST: The manifest JSON is invalid: The data holds more than 10000 values.";
    // `manifest` is a function so that each large text is built only when its row runs, not all of
    // them at once. `light` is a name from failureName, `full` a whole error description.
    struct Row {
        const char* name;
        std::function<std::string()> manifest;
        const char* light;
        std::string full;
    };
    const Row rows[] = {
        // The light reader's former cap, which the full reader keeps.
        {"16 MiB of [", [] { return std::string(k16MiB, '['); }, "manifestLength", tooDeep},
        {"16 MiB of {} in a list", [] { return "[" + repeated("{},", k16MiB - 3) + "{}]"; }, "manifestLength", tooMany},
        {"16 MiB nesting beside a valid manifest", [] { return besideAValidManifest(nested(k16MiB / 2 - 400), k16MiB); },
         "manifestLength", tooDeep},
        // At the light reader's cap: valid JSON it would otherwise accept, since it ignores "x".
        {"the cap of nesting beside a valid manifest",
         [] { return besideAValidManifest(nested(kLightCap / 2 - 400), kLightCap); }, "json", tooDeep},
        {"the cap of tiny values beside a valid manifest",
         [] { return besideAValidManifest("[" + repeated("0,", kLightCap - 600) + "0]", kLightCap); }, "json", tooMany},
    };
    TemporaryDirectory dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CraftedArchive archive = craftArchive(kPhoto, kVideo);
        archive.manifestText = row.manifest();
        archive.write(dir / "a.vessa");
        // Wrapping both functions in std::function and both expectations in std::string gives the
        // two pairs one type, which the braced list needs.
        for (const auto& [reader, expected] :
             {std::pair{std::function(lightOutcome), std::string(row.light)}, std::pair{std::function(fullOutcome), row.full}}) {
            const ChildPeak peak = peakGrowthInChild([&] { return reader(dir / "a.vessa"); });
            EXPECT_EQ(peak.outcome, expected);
            // Growth is optional and dereferenced on the next line, so a child that gave no
            // measurement must end the test here, with its outcome as the explanation.
            ASSERT_TRUE(peak.growth) << peak.outcome;
            EXPECT_LT(*peak.growth, kMostPeakGrowth);
        }
    }
}

TEST(ManifestLimits, RealArchivesStillRead) {
    TemporaryDirectory dir;
    // The longest names a file may have (255 bytes, "é" is 2), a date and a place: the largest
    // manifest the writer makes.
    const std::string longName = repeated("\xC3\xA9", 250) + ".HEIC";
    std::vector<std::pair<fs::path, fs::path>> pairs;
    fs::create_directory(dir / "made");
    writeFile(dir / "made" / longName, kPhoto);
    writeFile(dir / "made" / "clip.MOV", kVideo);
    pairs.emplace_back(dir / "made" / longName, dir / "made" / "clip.MOV");
    // The shared samples are optional: without them the test still runs on the pair made above.
    if (const auto samples = sharedFixtures("livephoto-real")) {
        pairs.emplace_back(*samples / "oxp-IMG_3582.HEIC", *samples / "oxp-IMG_3582.mov");
        pairs.emplace_back(*samples / "oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE.jpeg",
                           *samples / "oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE_3.mov");
    }
    for (const auto& [photo, video] : pairs) {
        SCOPED_TRACE(photo.filename().string());
        VessaArchiveInput input;
        input.asset.creationDate = Date{1714566896};
        input.asset.location = VessaLocation{-33.856784, 151.215297};
        input.photo = {VessaResourceRole::photo, "photo", photo.filename().string(), "public.heic", photo};
        input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", video.filename().string(),
                             "com.apple.quicktime-movie", video};
        // All the pairs are archived into one directory, so a fresh UUID keeps each archive apart
        // from the ones before it.
        const fs::path archive = dir / (Uuid::random().toString() + ".vessa");
        writeVessaArchive(input, archive);

        const VessaReader full(archive);
        const FileDescriptor fd = openForReading(archive);
        const VessaLightManifest light = VessaLightManifest::read(fd.get(), fs::file_size(archive), archive);
        ASSERT_EQ(light.failure, VessaLightManifest::Failure::none);
        // Must be an assertion that stops the test, because the lines below index both resources.
        ASSERT_EQ(light.resources.size(), 2u);
        EXPECT_EQ(light.resources[0].originalFilename, photo.filename().string());
        EXPECT_EQ(light.resources[1].length, fs::file_size(video));
        // Both readers work out the payload start on their own; if they disagreed, one of them
        // would read resource bytes from the wrong place.
        EXPECT_EQ(light.payloadStart(), full.payloadStart());
    }
}
