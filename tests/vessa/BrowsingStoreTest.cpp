/*
 * Exercises a per-scene store that holds one JSON snapshot next to a folder of archive files. The
 * tests first check the snapshot's JSON form alone, then drive the store against a temporary
 * directory. Many of them plant files or raw JSON directly on disk and then call load, save,
 * archiveURL, keepArchive or removeArchive to see what the store accepts. The calls depend on each
 * other through the disk: load drops archive names that do not resolve to a kept file, while save
 * both writes the record and prunes archives the record does not name. File modification times are
 * therefore set by hand wherever pruning is measured.
 */
#include "platform/crypto/Uuid.hpp"
#include "support/TemporaryDirectory.hpp"
#include "vessa/VessaBrowsingStore.hpp"
#include "support/FaultTesting.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Copies by length, so embedded NUL bytes survive and no terminator is added.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Sets access and modification time to the same whole second; a fraction in the argument is cut
// off. A failed ASSERT here leaves this helper but not the calling test, which carries on with the
// failure recorded.
void setModified(const fs::path& path, double secondsSince1970) {
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(secondsSince1970);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    // AT_SYMLINK_NOFOLLOW stamps a link itself instead of its target.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Directory iteration has no defined order, hence the sort. Hidden files, folders and links are
// listed too, so a size check on the result also notices stray leftovers.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// root must stay declared before store: members are initialised in declaration order and store
// takes root's path. Destruction runs in reverse, so the store is gone before the directory is.
struct BrowsingStoreFixture : ::testing::Test {
    TemporaryDirectory root;
    VessaBrowsingStore store{"scene-1", root.path()};

    fs::path files() const { return store.filesDirectory(); }

    // Writes the record without going through save, so a test can plant text that save would not
    // produce, and no pruning happens.
    void writeSnapshot(const std::string& json) {
        fs::create_directories(store.directory());
        writeFile(store.directory() / "snapshot.json", json);
    }
    // Places a file under exactly the given name, bypassing keepArchive, which would choose a
    // fresh name and refuse some sources.
    fs::path keptArchive(const std::string& name, const std::string& content = "archive") {
        fs::create_directories(files());
        writeFile(files() / name, content);
        return files() / name;
    }
};

}  // namespace

TEST(BrowsingSnapshot, JsonRoundTripAndStrictDecoding) {
    VessaBrowsingSnapshot snapshot;
    snapshot.selectedAssetID = "ABC/L0/001";
    snapshot.exportedArchive = "A.vessa";
    snapshot.viewerPresented = true;
    const std::string json = snapshot.toJson();
    EXPECT_EQ(json.find("importedArchive"), std::string::npos);  // absent names are left out
    // fromJson returns an optional, and an empty one never equals a snapshot, so a failed decode
    // fails this check as well.
    EXPECT_EQ(VessaBrowsingSnapshot::fromJson(bytesOf(json)), snapshot);

    // Decoding tolerates 1.0 for the version, null for an archive name and unknown keys. It does
    // not convert between types: 0 is no substitute for false, nor "1" for 1.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"version":1,"viewerPresented":false,"viewerPlaying":false})", true},
        {R"({"version":1.0,"viewerPresented":false,"viewerPlaying":false,"importedArchive":null})", true},
        {R"({"version":1,"viewerPresented":false,"viewerPlaying":false,"later":[1]})", true},
        {R"({"version":1,"viewerPresented":false})", false},                          // a flag missing
        {R"({"viewerPresented":false,"viewerPlaying":false})", false},                // no version
        {R"({"version":"1","viewerPresented":false,"viewerPlaying":false})", false},  // wrong types
        {R"({"version":1.5,"viewerPresented":false,"viewerPlaying":false})", false},
        {R"({"version":1,"viewerPresented":0,"viewerPlaying":false})", false},
        {R"({"version":1,"viewerPresented":false,"viewerPlaying":false,"exportedArchive":7})", false},
        {R"([1])", false},
        {R"({"version":1,)", false},
        {"", false},
    };
    for (const auto& [text, decodes] : cases) {
        EXPECT_EQ(VessaBrowsingSnapshot::fromJson(bytesOf(text)).has_value(), decodes) << text;
    }
}

TEST_F(BrowsingStoreFixture, FolderIsTheSceneDigestAndSurvivesANewStore) {
    // The literal pins the folder name for this scene. If its derivation changed, records already
    // on disk would no longer be found, so a failure here means a storage format change.
    EXPECT_EQ(store.directory(), root / "a82c600319f3d540545d45f093c87c5004b89b514c402c657016fe085a30416d");
    EXPECT_EQ(VessaBrowsingStore("scene-1", root.path()).directory(), store.directory());
    EXPECT_NE(VessaBrowsingStore("scene-2", root.path()).directory(), store.directory());
    EXPECT_FALSE(fs::exists(store.directory()));  // nothing is made up front

    writeFile(root / "A.vessa", "archive");
    // The archive has to exist before the reload below, since load would otherwise drop its name
    // and the snapshots would differ.
    const fs::path kept = store.keepArchive(root / "A.vessa");
    VessaBrowsingSnapshot snapshot;
    snapshot.selectedAssetID = "asset-1";
    snapshot.exportedArchive = kept.filename().string();
    store.save(snapshot, {}, Date::now());
    // A second store object does the reading, which shows that the state comes from disk and not
    // from memory.
    EXPECT_EQ(VessaBrowsingStore("scene-1", root.path()).load(), snapshot);

    struct stat info {};
    ASSERT_EQ(::stat((store.directory() / "snapshot.json").c_str(), &info), 0);
    // Masking with 0777 strips the file type bits that st_mode also carries, leaving the
    // permissions: owner access with nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const fs::path& folder : {store.directory(), store.filesDirectory()}) {
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST(BrowsingStoreDefaults, DefaultRootIsUnderTheDataFolder) {
    // The redirection has to be in place before a store is built without an explicit root, because
    // the expected path lies under the redirected one.
    RedirectedRoots roots;
    EXPECT_EQ(VessaBrowsingStore("s").directory().parent_path(),
              roots.root() / "data" / "Kestrune" / "VessaRestoration");
}

TEST_F(BrowsingStoreFixture, NameRules) {
    keptArchive("A.vessa");
    keptArchive("Caps.VESSA");
    keptArchive(".hidden.vessa");
    keptArchive("movie.mov");
    // 249 letters plus the 6 of ".vessa" make 255, the usual limit for one file name. The table
    // below tries 250, which gives 256 and must be refused.
    keptArchive(std::string(249, 'n') + ".vessa");  // 255 bytes
    fs::create_directory(files() / "folder.vessa");
    // This link points at a perfectly good archive in the same folder, so its refusal shows that
    // being a link is enough, wherever it leads.
    fs::create_symlink(files() / "A.vessa", files() / "link.vessa");
    writeFile(root / "outside.vessa", "outside");
    fs::create_symlink(root / "outside.vessa", files() / "out.vessa");
    ASSERT_EQ(::mkfifo((files() / "pipe.vessa").c_str(), 0600), 0);

    // Several refused names do exist on disk, such as the hidden file, the folder and the pipe, so
    // it is the rule and not a missing file that rejects them. The s suffix keeps the text after
    // an embedded NUL; without it "A.vessa\0/.." would shrink to "A.vessa" and resolve.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"A.vessa", true},
        {"Caps.VESSA", true},
        {std::string(249, 'n') + ".vessa", true},
        {std::nullopt, false},
        {"", false},
        {".hidden.vessa", false},
        {std::string(250, 'n') + ".vessa", false},
        {"movie.mov", false},
        {"../A.vessa", false},
        {"..", false},
        {"sub/A.vessa", false},
        {"sub\\A.vessa", false},
        {"A.vessa\0/../../outside.vessa"s, false},
        {"A\0.vessa"s, false},  // would name "A" to the file system
        {"missing.vessa", false},
        {"folder.vessa", false},
        {"link.vessa", false},
        {"out.vessa", false},
        {"pipe.vessa", false},
    };
    for (const auto& [name, resolves] : cases) {
        const auto url = store.archiveURL(name);
        EXPECT_EQ(url.has_value(), resolves) << name.value_or("(none)");
        if (url) {
            EXPECT_EQ(*url, files() / *name);
        }
    }
    // archiveName goes the other way, from path to name. A "." component is tolerated, while a
    // path outside the folder or a link inside it yields nothing.
    EXPECT_EQ(store.archiveName(files() / "A.vessa"), "A.vessa");
    EXPECT_EQ(store.archiveName(files() / "." / "A.vessa"), "A.vessa");
    EXPECT_FALSE(store.archiveName(root / "outside.vessa"));
    EXPECT_FALSE(store.archiveName(files() / "link.vessa"));
}

TEST_F(BrowsingStoreFixture, AFilesFolderThatIsALinkResolvesNothing) {
    fs::create_directories(root / "elsewhere");
    writeFile(root / "elsewhere" / "A.vessa", "outside");
    // UUID names are the ones pruning removes regardless of age, so this file and the six added
    // later are real bait for it.
    writeFile(root / "elsewhere" / (Uuid::random().toString() + ".vessa"), "outside");
    fs::create_directories(store.directory());
    fs::create_directory_symlink(root / "elsewhere", files());
    EXPECT_FALSE(store.archiveURL("A.vessa"));

    VessaBrowsingSnapshot snapshot;
    snapshot.exportedArchive = "A.vessa";
    writeSnapshot(snapshot.toJson());
    // The record itself still loads; the archive name alone is dropped, because it would have to
    // be resolved through the link.
    EXPECT_FALSE(store.load()->exportedArchive);
    // Saving prunes nothing through the link, and keeping refuses to copy through it.
    for (int i = 0; i < 6; ++i) writeFile(root / "elsewhere" / (Uuid::random().toString() + ".vessa"), "outside");
    store.save(VessaBrowsingSnapshot{}, {}, Date::now());
    // One plain archive, one UUID archive and six more make eight. Had pruning followed the link,
    // keeping the four newest would have deleted at least three of the seven UUID files.
    EXPECT_EQ(namesIn(root / "elsewhere").size(), 8u);
    writeFile(root / "new.vessa", "new");
    EXPECT_THROW(store.keepArchive(root / "new.vessa"), fs::filesystem_error);
    EXPECT_EQ(namesIn(root / "elsewhere").size(), 8u);
}

TEST_F(BrowsingStoreFixture, HostileSnapshotsLoadAsNoRecordOrNoArchive) {
    keptArchive("A.vessa");
    writeFile(root / "secret.vessa", "outside");
    const std::string valid = R"({"version":1,"viewerPresented":false,"viewerPlaying":false})";

    std::string longest = R"({"version":1,"viewerPresented":false,"viewerPlaying":false,"selectedAssetID":")";
    const std::string tail = "\"}";
    // The filler brings the whole text to exactly the limit: 78 characters of prefix and 2 of tail
    // leave 16304 for the id, 16384 in total. The next string has one more and must not load.
    std::string fits = longest + std::string(VessaBrowsingStore::kMaximumSnapshotSize - longest.size() - tail.size(), 'x') + tail;
    std::string tooLong = longest + std::string(VessaBrowsingStore::kMaximumSnapshotSize + 1 - longest.size() - tail.size(), 'x') + tail;
    // Literal sizes on purpose: the strings are built from the constant, so these checks are what
    // notices a change of the limit.
    ASSERT_EQ(fits.size(), 16384u);
    ASSERT_EQ(tooLong.size(), 16385u);

    const std::vector<std::pair<std::string, bool>> records = {
        {valid, true},
        {fits, true},
        {tooLong, false},
        {R"({"version":2,"viewerPresented":false,"viewerPlaying":false})", false},
        {R"({"version":1,"viewerPresented":false})", false},
        {"{\"version\":1,\"viewerPres", false},
        {std::string("\xff\xfe garbage", 10), false},
    };
    for (const auto& [json, loads] : records) {
        writeSnapshot(json);
        EXPECT_EQ(store.load().has_value(), loads) << json.substr(0, 80);
    }

    // Names that lead anywhere but a kept archive are dropped; the asset id is kept as stored.
    for (const std::string name : {"../../secret.vessa", "..", ".A.vessa", "/etc/passwd", "missing.vessa"}) {
        VessaBrowsingSnapshot hostile;
        hostile.selectedAssetID = "made-up-asset";
        hostile.importedArchive = name;
        hostile.exportedArchive = name;
        hostile.viewerPresented = true;
        // Both flags are set so that the checks below can see load clear them once the imported
        // name is dropped.
        hostile.viewerPlaying = true;
        writeSnapshot(hostile.toJson());
        const auto loaded = store.load();
        ASSERT_TRUE(loaded) << name;
        EXPECT_FALSE(loaded->importedArchive) << name;
        EXPECT_FALSE(loaded->exportedArchive) << name;
        EXPECT_FALSE(loaded->viewerPresented);
        EXPECT_FALSE(loaded->viewerPlaying);
        EXPECT_EQ(loaded->selectedAssetID, "made-up-asset");
    }
    EXPECT_EQ(readFile(root / "secret.vessa"), bytesOf("outside"));
}

TEST_F(BrowsingStoreFixture, SpecialSnapshotFilesAreNeitherFollowedNorWaitedOn) {
    writeFile(root / "elsewhere.json", R"({"version":1,"viewerPresented":false,"viewerPlaying":false})");
    fs::create_directories(store.directory());
    // The target holds a valid record, so the link is the sole reason for load to return nothing.
    fs::create_symlink(root / "elsewhere.json", store.directory() / "snapshot.json");
    EXPECT_FALSE(store.load());

    fs::remove(store.directory() / "snapshot.json");
    // Reading this device never reaches an end, so a load that followed the link and read until
    // end of file would not return.
    fs::create_symlink("/dev/zero", store.directory() / "snapshot.json");
    EXPECT_FALSE(store.load());

    fs::remove(store.directory() / "snapshot.json");
    ASSERT_EQ(::mkfifo((store.directory() / "snapshot.json").c_str(), 0600), 0);
    // Starts with a value so that the final check proves load returned empty. Opening a pipe for
    // reading normally blocks until a writer appears, hence the time limit around the call.
    std::optional<VessaBrowsingSnapshot> loaded = VessaBrowsingSnapshot{};
    ASSERT_TRUE(finishesWithin([&] { loaded = store.load(); }));
    EXPECT_FALSE(loaded);

    fs::remove(store.directory() / "snapshot.json");
    fs::create_directory(store.directory() / "snapshot.json");
    EXPECT_FALSE(store.load());
}

TEST_F(BrowsingStoreFixture, ViewerFlagsFollowTheImportedArchive) {
    keptArchive("A.vessa");
    VessaBrowsingSnapshot snapshot;
    snapshot.selectedAssetID = "asset";
    // No such file is created. Losing the imported archive clears both viewer flags, while the
    // exported name and the asset id are unaffected.
    snapshot.importedArchive = "deleted.vessa";
    snapshot.exportedArchive = "A.vessa";
    snapshot.viewerPresented = true;
    snapshot.viewerPlaying = true;
    writeSnapshot(snapshot.toJson());
    auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->importedArchive);
    EXPECT_FALSE(loaded->viewerPresented);
    EXPECT_FALSE(loaded->viewerPlaying);
    EXPECT_EQ(loaded->exportedArchive, "A.vessa");
    EXPECT_EQ(loaded->selectedAssetID, "asset");

    // The mirror case: with the imported archive present the flags survive, even though the
    // exported one is missing.
    snapshot.importedArchive = "A.vessa";
    snapshot.exportedArchive = "deleted.vessa";
    writeSnapshot(snapshot.toJson());
    loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->importedArchive, "A.vessa");
    EXPECT_TRUE(loaded->viewerPresented);
    EXPECT_TRUE(loaded->viewerPlaying);
    EXPECT_FALSE(loaded->exportedArchive);
}

TEST_F(BrowsingStoreFixture, KeepAndRemoveArchives) {
    // 70000 bytes is more than 64 KiB, so a copy that stopped after one block of that size would
    // fail the content comparison below.
    writeFile(root / "picked.vessa", patternBytes(70000, 3));
    const fs::path kept = store.keepArchive(root / "picked.vessa");
    EXPECT_EQ(kept.parent_path(), files());
    EXPECT_TRUE(Uuid::fromString(kept.stem().string()).has_value());
    EXPECT_EQ(kept.stem().string(), Uuid::fromString(kept.stem().string())->toString());  // upper-case
    EXPECT_EQ(readFile(kept), readFile(root / "picked.vessa"));
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Passing a path that is already in the folder returns it unchanged, so callers may keep the
    // same archive twice.
    EXPECT_EQ(store.keepArchive(kept), kept);  // already kept: no second copy
    EXPECT_EQ(namesIn(files()).size(), 1u);

    writeFile(root / "clip.mov", "movie");
    EXPECT_THROW(store.keepArchive(root / "clip.mov"), VessaBrowsingStore::UnsupportedFileError);
    ASSERT_EQ(::mkfifo((root / "pipe.vessa").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root / "zero.vessa");
    for (const char* special : {"pipe.vessa", "zero.vessa"}) {
        // Stays false if keepArchive returns without throwing, so a quiet success on a pipe or
        // device is caught as well as a hang.
        bool refused = false;
        ASSERT_TRUE(finishesWithin([&] {
            try {
                store.keepArchive(root / special);
            } catch (const fs::filesystem_error&) {
                refused = true;
            }
        })) << special;
        EXPECT_TRUE(refused) << special;
    }
    // Refused files leave no partial copy behind; the first archive is still the sole entry.
    EXPECT_EQ(namesIn(files()).size(), 1u);

    // A named archive stays; an unnamed one goes; anything else is left alone.
    VessaBrowsingSnapshot snapshot;
    snapshot.exportedArchive = kept.filename().string();
    store.save(snapshot, {}, Date::now());
    // Whether an archive may go depends on the snapshot saved last, so this call has no effect
    // until the empty snapshot below replaces it. That second save does not prune the file itself,
    // as a lone archive is among the four newest.
    store.removeArchive(kept);
    EXPECT_TRUE(fs::exists(kept));
    store.save(VessaBrowsingSnapshot{}, {}, Date::now());
    store.removeArchive(kept);
    EXPECT_FALSE(fs::exists(kept));
    store.removeArchive(root / "picked.vessa");
    // Starts with the archive folder but climbs out of it, so comparing path prefixes as text
    // would not be enough to protect the file.
    store.removeArchive(files() / ".." / ".." / "picked.vessa");
    EXPECT_TRUE(fs::exists(root / "picked.vessa"));
}

TEST_F(BrowsingStoreFixture, SavingATooLargeSnapshotChangesNothing) {
    VessaBrowsingSnapshot previous;
    previous.selectedAssetID = "before";
    store.save(previous, {}, Date::now());
    std::vector<fs::path> archives;
    for (int i = 0; i < 6; ++i) {
        archives.push_back(keptArchive(Uuid::random().toString() + ".vessa"));
        // Times shortly after 1970 make all six look very old. Normal pruning would remove two of
        // them, which is how the test can tell that it was skipped.
        setModified(archives.back(), 1000 + i);
    }
    VessaBrowsingSnapshot huge;
    // The id alone fills the limit, so the surrounding JSON is certain to exceed it.
    huge.selectedAssetID = std::string(VessaBrowsingStore::kMaximumSnapshotSize, 'x');
    store.save(huge, {}, Date::now());
    EXPECT_EQ(store.load(), previous);
    EXPECT_EQ(namesIn(files()).size(), 6u);
}

TEST_F(BrowsingStoreFixture, PruningKeepsTheFourNewestAndNamedArchives) {
    // A fixed clock handed to save, so ages do not depend on when the test runs. The age of 86399
    // seconds stays and 86400 goes, which puts the one-day boundary on the side of removal.
    const double now = 2'000'000'000;
    struct Archive {
        std::string name;
        double age;  // seconds before now
        bool stays;
    };
    // Created ahead of the table because these two names are needed again for the snapshot and the
    // protected list.
    const std::string named = Uuid::random().toString() + ".vessa";
    const std::string protectedName = Uuid::random().toString() + ".vessa";
    std::vector<Archive> archives = {
        {named, 900000, true},          // named by the snapshot: never pruned, not counted
        {protectedName, 800000, true},  // in the list of protected paths
        {Uuid::random().toString() + ".vessa", 10, true},  // four newest unnamed ones
        {Uuid::random().toString() + ".vessa", 20, true},
        {"own-1.vessa", 30, true},
        {"own-2.vessa", 40, true},
        {Uuid::random().toString() + ".vessa", 50, false},  // UUID names go whatever their age
        {Uuid::random().toString().substr(0, 8) + ".vessa", 60, true},  // not a UUID, younger than a day
        {"own-3.vessa", 86399, true},
        {"own-4.vessa", 86400, false},  // a day old
        {"own-5.vessa", 500000, false},
        {Uuid::random().toString() + ".VESSA", 600000, false},
    };
    for (const auto& archive : archives) setModified(keptArchive(archive.name), now - archive.age);
    keptArchive(".hidden.vessa");
    keptArchive("notes.txt");
    fs::create_directory(files() / (Uuid::random().toString() + ".vessa"));

    VessaBrowsingSnapshot snapshot;
    snapshot.exportedArchive = named;
    // The "." in the protected path checks that it is matched by location and not by its exact
    // spelling.
    store.save(snapshot, {files() / "." / protectedName}, Date{now});
    for (const auto& archive : archives) {
        EXPECT_EQ(fs::exists(files() / archive.name), archive.stays) << archive.name << " aged " << archive.age;
    }
    EXPECT_TRUE(fs::exists(files() / ".hidden.vessa"));
    EXPECT_TRUE(fs::exists(files() / "notes.txt"));
}

TEST_F(BrowsingStoreFixture, PruningEightUuidArchivesLeavesTheFourNewest) {
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back(Uuid::random().toString() + ".vessa");
        setModified(keptArchive(names.back()), 1'000'000 + i);  // the last is the newest
    }
    // Ages run from 10 seconds down to 3, so being young does not save a UUID archive: index 3,
    // aged 7, goes, while index 4, aged 6, is the oldest to stay.
    store.save(VessaBrowsingSnapshot{}, {}, Date{1'000'010});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fs::exists(files() / names[i]), i >= 4) << i;
}
