/*
 * Checks how the Pictures folder is derived from the user-dirs file, and how the folder a chooser
 * opens in is remembered and validated. Tests that touch the disk first build a RedirectedRoots,
 * and the paths they expect lie in home and config under its root(). Remembered folders pass
 * through UserDefaults, so a second ChooserFolders object sees what the first one stored. A stored
 * folder is checked again at lookup, and the choice then falls back to Pictures and after that to
 * home.
 */
#include "platform/files/DirectoryRoots.hpp"
#include "platform/settings/ChooserFolders.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

TEST(DirectoryRoots, PicturesFollowTheUserDirsFileElseLieInHome) {
    RedirectedRoots roots;
    // Taken once, before any user-dirs file is written. The same object is asked again after each
    // rewrite, so pictures() has to follow the file as it is now and not an answer kept from the
    // first call.
    const DirectoryRoots& shared = DirectoryRoots::shared();
    const fs::path home = roots.root() / "home";
    EXPECT_EQ(shared.home(), home);
    const fs::path userDirs = roots.root() / "config" / "user-dirs.dirs";
    fs::create_directories(userDirs.parent_path());
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file at all
        fs::path pictures;
    };
    // A value counts only if it is quoted and either starts with $HOME or is absolute. Path
    // equality treats "home/" and "home" as different, so the "$HOME/" row also needs the trailing
    // slash dropped.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, home / "Pictures"},
        {"in home", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         home / "Bilder"},
        {"absolute", "XDG_PICTURES_DIR=\"/srv/photos\"\n", "/srv/photos"},
        {"home itself", "XDG_PICTURES_DIR=\"$HOME/\"\n", home},
        {"relative, ignored", "XDG_PICTURES_DIR=\"Bilder\"\n", home / "Pictures"},
        {"unquoted, ignored", "XDG_PICTURES_DIR=$HOME/Bilder\n", home / "Pictures"},
        {"other folders only", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", home / "Pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's file, so a row without one really runs without one. Removing a
        // file that does not exist is no error here.
        fs::remove(userDirs);
        if (c.file) writeFile(userDirs, *c.file);
        EXPECT_EQ(shared.pictures(), c.pictures);
    }
}

TEST(ChooserFolders, StartInTheRememberedFolderElsePicturesElseHome) {
    RedirectedRoots roots;
    ChooserFolders folders;
    const fs::path home = roots.root() / "home";
    const fs::path pictures = home / "Pictures";
    const fs::path trip = roots.root() / "Trip";
    fs::create_directories(trip);
    fs::create_directories(pictures);

    // Nothing remembered yet: Pictures, and home once there is no Pictures folder.
    EXPECT_EQ(folders.startFolder("vessaFiles"), pictures);
    // Works because the folder is still empty; fs::remove throws on a directory that has entries.
    fs::remove(pictures);
    EXPECT_EQ(folders.startFolder("vessaFiles"), home);
    fs::create_directories(pictures);

    // Files chosen: their folder; a folder chosen: the folder itself. Each chooser keeps its own.
    EXPECT_TRUE(folders.remember("vessaFiles", {trip / "a.vessa", trip / "b.vessa"}, false));
    // The last argument says that the path is itself a folder. With false, the answer would be the
    // parent of trip, which is roots.root().
    EXPECT_TRUE(folders.remember("outputFolder", {trip}, true));
    EXPECT_EQ(folders.startFolder("vessaFiles"), trip);
    EXPECT_EQ(folders.startFolder("outputFolder"), trip);
    // This key was never remembered, so the two entries stored above must not leak into it.
    EXPECT_EQ(folders.startFolder("pairFiles"), pictures);
    EXPECT_EQ(UserDefaults::standard().string("kestrune.chooserFolder.vessaFiles"), trip.string());

    // Kept across objects (launches), and given up once the folder is gone or is no folder.
    EXPECT_EQ(ChooserFolders().startFolder("vessaFiles"), trip);
    fs::remove_all(trip);
    // A plain file now sits at the stored path, so a lookup that only asked whether the path
    // exists would still return it.
    writeFile(trip, std::string("now a file"));
    EXPECT_EQ(folders.startFolder("vessaFiles"), pictures);
    // A stored value that is no absolute path (a damaged file) is not used either.
    UserDefaults::standard().setString(ChooserFolders::defaultsKey("pairFolder"), "relative/folder");
    EXPECT_EQ(folders.startFolder("pairFolder"), pictures);
}

TEST(ChooserFolders, TheAnswersFolder) {
    struct Case {
        const char* name;
        std::vector<fs::path> chosen;
        bool folders;
        fs::path expected;
    };
    // With several files the first one decides: /a/b/c.vessa and /x/d.vessa give /a/b. The parent
    // of "/" is "/" again, so the root survives as an answer, while an empty path stands for no
    // usable folder.
    const std::vector<Case> cases = {
        {"files", {"/a/b/c.vessa", "/x/d.vessa"}, false, "/a/b"},
        {"a folder", {"/a/b"}, true, "/a/b"},
        {"a folder with a trailing slash", {"/a/b/"}, true, "/a/b"},
        {"the root folder", {"/"}, true, "/"},
        {"nothing", {}, false, ""},
        {"a relative path", {"b/c.vessa"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooserFolders::answerFolder(c.chosen, c.folders), c.expected);
    }
}

TEST(ChooserFolders, AnAnswerWithoutAFolderOrAnUnwritableFileKeepsWhatWasRemembered) {
    RedirectedRoots roots;
    fs::create_directories(roots.root() / "Trip");
    ChooserFolders folders;
    ASSERT_TRUE(folders.remember("vessaFiles", {roots.root() / "Trip" / "a.vessa"}, false));
    // An empty answer still returns true and leaves the stored folder alone; false is what a
    // failed write gives, as at the end of this test.
    EXPECT_TRUE(folders.remember("vessaFiles", {}, false));
    EXPECT_EQ(folders.startFolder("vessaFiles"), roots.root() / "Trip");

    // The defaults' folder taken by a file: nothing can be written, and nothing is thrown.
    const fs::path config = roots.root() / "config" / "kestrune";
    // A file in place of the directory makes every path below it fail, even for a privileged user
    // whom permission bits would not stop.
    fs::remove_all(config);
    writeFile(config, std::string("in the way"));
    EXPECT_FALSE(folders.remember("vessaFiles", {roots.root() / "a.vessa"}, false));
}
