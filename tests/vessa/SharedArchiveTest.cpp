/*
 * Checks which archive file is offered for sharing after a run, and under which name. A run keeps
 * its own copy with a suffix in the file name and may also leave a copy in the user's folder. The
 * first test covers recovering the plain name from the kept one. The second changes what lies at
 * the user's path and expects the offer to fall back to the kept file whenever that path no longer
 * holds the same regular file.
 */
#include "support/TemporaryDirectory.hpp"
#include "vessa/VessaSharedArchive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

TEST(SharedArchive, TheKeptCopysOriginalNameDropsOnlyTheRunsSuffix) {
    // The suffix is a dash and eight uppercase hex digits right before a lowercase .vessa. The row
    // with seven digits and the one whose last piece has twelve therefore stay whole. In the
    // Holiday row 20240101 would also match, so stripping must happen once and not repeat.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"oxp-IMG_3582-E5FE2FA6.vessa", "oxp-IMG_3582.vessa"},
        {"Holiday-20240101-0A1B2C3D.vessa", "Holiday-20240101.vessa"},  // only the last piece goes
        {"IMG_0001.vessa", "IMG_0001.vessa"},
        {"IMG_0001-e5fe2fa6.vessa", "IMG_0001-e5fe2fa6.vessa"},  // not a suffix this program writes
        {"IMG_0001-E5FE2FA.vessa", "IMG_0001-E5FE2FA.vessa"},
        {"IMG_0001_E5FE2FA6.vessa", "IMG_0001_E5FE2FA6.vessa"},
        {"-E5FE2FA6.vessa", "-E5FE2FA6.vessa"},  // nothing would be left
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301.vessa", "3F2504E0-4F89-11D3-9A0C-0305E82C3301.vessa"},  // a store copy
        {"IMG_0001-E5FE2FA6.VESSA", "IMG_0001-E5FE2FA6.VESSA"},
    };
    for (const auto& [kept, original] : cases) {
        EXPECT_EQ(VessaSharedArchive::originalName(fs::path("/kept") / kept), original) << kept;
    }
}

// The user's copy is offered while it is the copy the run made; otherwise the kept one, under the
// name the user's copy had.
TEST(SharedArchive, OffersTheUsersCopyWhileItIsThereElseTheKeptOne) {
    TemporaryDirectory dir;
    fs::create_directories(dir / "Files");
    fs::create_directories(dir / "Out");
    const fs::path kept = dir / "Files" / "IMG_0001-E5FE2FA6.vessa";
    const fs::path copy = dir / "Out" / "IMG_0001.vessa";
    const std::vector<std::uint8_t> bytes = patternBytes(4096, 3);
    writeFile(kept, bytes);
    const fs::path renamed = dir / "Out" / "IMG_0001-2.vessa";
    const VessaSharedArchive keptOffer{kept, "IMG_0001.vessa"};
    // The link row matters because reading through it yields the kept file's own bytes. Comparing
    // contents alone would accept it, so the kind of file has to be checked too.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::optional<fs::path> userCopy;
        VessaSharedArchive expected;
    } rows[] = {
        {"the copy in place", [&] { writeFile(copy, bytes); }, copy, {copy, "IMG_0001.vessa"}},
        {"a copy the run numbered", [&] { writeFile(renamed, bytes); }, renamed, {renamed, "IMG_0001-2.vessa"}},
        {"no copy known", [&] { writeFile(copy, bytes); }, std::nullopt, keptOffer},
        {"the copy removed", [] {}, copy, keptOffer},
        {"another file in its place", [&] { writeFile(copy, std::string("someone else's")); }, copy, keptOffer},
        {"a link in its place", [&] { fs::create_symlink(kept, copy); }, copy, keptOffer},
        {"a folder in its place", [&] { fs::create_directory(copy); }, copy, keptOffer},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from an empty Out folder, otherwise a copy written by one row would
        // satisfy the next. The kept file lies in Files and survives, since remove_all deletes a
        // link and not its target.
        fs::remove_all(dir / "Out");
        fs::create_directories(dir / "Out");
        row.arrange();
        EXPECT_EQ(VessaSharedArchive::forShownArchive(kept, row.userCopy), row.expected);
    }
}
