/*
 * Pins the rules behind the home view without opening a window: which chooser belongs to each
 * importer entry, which file patterns it offers, which texts appear and what a drop does. The
 * chooser and text checks pass in plain values, while the drop test builds real files, folders, a
 * link and a FIFO because the plan depends on what each path is. Every drop is put to both forView
 * and forPairCard, since the same paths mean different things in the two places.
 */
#include "support/TemporaryDirectory.hpp"
#include "vessa/VessaDropPlan.hpp"
#include "vessa/VessaHomeText.hpp"
#include "vessa/VessaImporter.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// The patterns inside "<label> (<patterns>)".
std::vector<std::string> patterns(const std::string& filter) {
    // The first opening and the last closing parenthesis bound the list. A filter without both, or
    // with them in the wrong order, gives an empty list, and so does the empty filter of a folder
    // chooser.
    const auto open = filter.find('(');
    const auto close = filter.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    // For "Media (*.jpg *.mov)" open is 6 and close is 18, so substr(7, 11) gives "*.jpg *.mov",
    // which the stream splits at the space.
    std::istringstream words(filter.substr(open + 1, close - open - 1));
    std::vector<std::string> result;
    for (std::string word; words >> word;) result.push_back(word);
    return result;
}

// Compares whole entries with case, so "*.jpg" does not stand in for "*.JPG".
bool contains(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

}  // namespace

TEST(HomeViewRules, EachChooserPicksWhatItsEntryTakes) {
    using I = VessaImporter;
    // One importer entry with its raw string and the two chooser flags expected for it.
    struct Case {
        I purpose;
        const char* raw;
        bool folders;
        bool several;
    };
    // In these rows folders and several are always opposites: a folder chooser takes one folder, a
    // file chooser takes several files. An entry that breaks this also needs another look at the
    // nameFilter check below, which uses folders.
    for (const Case& c : {Case{I::vessaFolder, "vessaFolder", true, false}, Case{I::vessaFiles, "vessaFiles", false, true},
                          Case{I::pairFiles, "pairFiles", false, true}, Case{I::pairFolder, "pairFolder", true, false}}) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(VessaImporterRules::rawValue(c.purpose), c.raw);
        // Together with the line above this proves a round trip: each entry turns into its raw
        // string and back into itself.
        EXPECT_EQ(VessaImporterRules::fromRawValue(c.raw), c.purpose);
        EXPECT_EQ(VessaImporterRules::choosesFolders(c.purpose), c.folders);
        EXPECT_EQ(VessaImporterRules::allowsMultipleSelection(c.purpose), c.several);
        // A folder chooser filters nothing; a file chooser always offers some files.
        EXPECT_EQ(VessaImporterRules::nameFilter(c.purpose).empty(), c.folders);
        EXPECT_FALSE(VessaImporterRules::title(c.purpose).empty());
    }
    // The match is exact. A different capital, an extra letter or an empty string gives nullopt,
    // not a default or the nearest entry.
    for (const char* unknown : {"", "VessaFiles", "pairFolders", "photos"}) {
        EXPECT_EQ(VessaImporterRules::fromRawValue(unknown), std::nullopt) << unknown;
    }
}

TEST(HomeViewRules, FileFiltersOfferArchivesOrMediaInBothCases) {
    // The chooser compares names with case, so each spelling must be listed.
    EXPECT_EQ(patterns(VessaImporterRules::nameFilter(VessaImporter::vessaFiles)),
              (std::vector<std::string>{"*.vessa", "*.VESSA"}));

    // The media patterns are tested by membership, so their order and any further types stay free,
    // unlike the archive filter above, whose whole list is fixed.
    const auto media = patterns(VessaImporterRules::nameFilter(VessaImporter::pairFiles));
    // Capitals are checked for heic, jpg and mov; the other types are checked in lower case only.
    for (const char* offered : {"*.heic", "*.HEIC", "*.jpg", "*.JPG", "*.jpeg", "*.png", "*.dng", "*.mov", "*.MOV",
                                "*.qt", "*.mp4", "*.m4v"}) {
        EXPECT_TRUE(contains(media, offered)) << offered;
    }
    // Neither archives, audio, documents nor sidecars pair.
    for (const char* refused : {"*.vessa", "*.VESSA", "*.mp3", "*.m4a", "*.pdf", "*.zip", "*.aae", "*.txt"}) {
        EXPECT_FALSE(contains(media, refused)) << refused;
    }
}

TEST(HomeViewRules, TextsFollowTheOutputFolderModeAndAccess) {
    EXPECT_EQ(VessaHomeText::outputLine(std::nullopt), "You'll choose an output folder when you start.");
    EXPECT_EQ(VessaHomeText::outputLine(std::string("Archives")), "Output: Archives");
    EXPECT_EQ(VessaHomeText::pairingCaption(FinderPairingMode::filename),
              "Ignore embedded pairing metadata and require identical base filenames.");
    EXPECT_EQ(VessaHomeText::pairingCaption(FinderPairingMode::metadata),
              "Match the Live Photo content identifiers stored inside the photo and QuickTime movie.");
    EXPECT_EQ(VessaHomeText::photosAccessFooter(false),
              "Photos access is needed to import; you'll be asked before starting.");
    // With access granted the result is nullopt, not an empty string, so a caller can tell that
    // there is no footer to show.
    EXPECT_EQ(VessaHomeText::photosAccessFooter(true), std::nullopt);
}

TEST(HomeViewRules, DropsOpenFilesOnTheTabAndScanFoldersOnThePairCard) {
    TemporaryDirectory dir;
    const fs::path archive = dir / "a.vessa";
    const fs::path zip = dir / "Holiday.zip";
    const fs::path folderA = dir / "A";
    const fs::path folderB = dir / "B";
    const fs::path linkedFolder = dir / "linked";
    // Named like an archive, so only its file type sets it apart from one.
    const fs::path pipe = dir / "x.vessa";
    writeFile(archive, "x");
    writeFile(zip, "x");
    fs::create_directories(folderA);
    fs::create_directories(folderB);
    // A link to a folder counts as a folder in a drop, and the plan carries the link's own path,
    // not that of folderA.
    fs::create_directory_symlink(folderA, linkedFolder);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    using A = VessaDropPlan::Action;
    // One drop, with the action expected on the view and on the pair card.
    struct Case {
        const char* name;
        std::vector<fs::path> paths;
        A onView;
        A onPairCard;
    };
    // No row is accepted in both places. On the view, one path that is not a folder is opened and
    // two files are imported; on the pair card only folders are taken. A mix is refused by both. A
    // missing path is not a folder, so it goes the way of a single file and is left for the open
    // to deal with.
    const std::vector<Case> cases = {
        {"nothing", {}, A::refuse, A::refuse},
        {"one archive", {archive}, A::openExternalArchive, A::refuse},
        // Its extension is checked where files opened from outside are, which reports it.
        {"one other file", {zip}, A::openExternalArchive, A::refuse},
        // Examined without opening it, so the drop itself cannot block; the open refuses it.
        {"a FIFO", {pipe}, A::openExternalArchive, A::refuse},
        {"several files", {archive, zip}, A::importArchives, A::refuse},
        {"one folder", {folderA}, A::refuse, A::scanPairFolders},
        {"several folders", {folderA, folderB, linkedFolder}, A::refuse, A::scanPairFolders},
        {"a folder and a file", {folderA, archive}, A::refuse, A::refuse},
        {"something gone", {dir / "missing"}, A::openExternalArchive, A::refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VessaDropPlan view = VessaDropPlan::forView(c.paths);
        const VessaDropPlan card = VessaDropPlan::forPairCard(c.paths);
        EXPECT_EQ(view.action, c.onView);
        EXPECT_EQ(card.action, c.onPairCard);
        // What is taken is taken whole and in order.
        EXPECT_EQ(view.paths, c.onView == A::refuse ? std::vector<fs::path>{} : c.paths);
        // A refused plan has no paths at all. For folderA with an archive both lists are empty,
        // not cut down to the entries that would have fitted.
        EXPECT_EQ(card.paths, c.onPairCard == A::refuse ? std::vector<fs::path>{} : c.paths);
    }
}
