#include "platform/files/DirectoryRoots.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "support/FileModes.hpp"
#include "support/FaultTesting.hpp"
#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

TEST(UserDefaults, TypedValuesPersistPrivately) {
    RedirectedRoots roots;
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.file(), roots.root() / "config" / "kestrune" / "user-defaults.json");
    EXPECT_FALSE(defaults.string("kestrune.finderPairingMode"));

    defaults.setString("kestrune.finderPairingMode", "filename");
    defaults.setBoolean("flag", true);
    defaults.setNumber("count", 2.5);
    defaults.setString("text", "ünïcode \"quoted\"");
    defaults.setStringArray("ids", {"a/b", "", "ü"});

    UserDefaults again(roots.root() / "config" / "kestrune" / "user-defaults.json");
    EXPECT_EQ(again.string("kestrune.finderPairingMode"), "filename");
    EXPECT_EQ(again.boolean("flag"), true);
    EXPECT_EQ(again.number("count"), 2.5);
    EXPECT_EQ(again.string("text"), "ünïcode \"quoted\"");
    // A value of another type reads as absent.
    EXPECT_FALSE(again.boolean("kestrune.finderPairingMode"));
    EXPECT_FALSE(again.string("flag"));
    EXPECT_FALSE(again.number("text"));
    EXPECT_EQ(again.stringArray("ids"), (std::vector<std::string>{"a/b", "", "ü"}));
    EXPECT_FALSE(again.stringArray("text"));

    again.remove("flag");
    again.remove("never-set");
    EXPECT_FALSE(defaults.boolean("flag"));
    EXPECT_EQ(defaults.string("kestrune.finderPairingMode"), "filename");

    EXPECT_EQ(modeOf(defaults.file()), 0600u);
    EXPECT_EQ(modeOf(defaults.file().parent_path()), 0700u);
    EXPECT_EQ(listTree(defaults.file().parent_path()), std::vector<std::string>{"user-defaults.json"});

    EXPECT_THROW(defaults.setNumber("bad", std::nan("")), fs::filesystem_error);
    EXPECT_THROW(defaults.setString("bad", std::string("\xff\xfe")), fs::filesystem_error);
    EXPECT_EQ(defaults.string("text"), "ünïcode \"quoted\"");
}

TEST(UserDefaults, DamagedFilesReadAsEmptyAndStayUntilAChange) {
    TemporaryDirectory dir;
    fs::create_directory(dir / "kestrune");
    const fs::path file = dir / "kestrune" / "user-defaults.json";
    UserDefaults defaults(file);

    const std::vector<std::string> damaged = {"{\"a\": \"b\"", "[\"a\"]", "\"text\"", "", std::string(10, '\0')};
    for (const auto& content : damaged) {
        writeFile(file, content);
        EXPECT_FALSE(defaults.string("a"));
        defaults.remove("a");  // nothing to remove: no write
        EXPECT_EQ(readFile(file), std::vector<std::uint8_t>(content.begin(), content.end()));
    }
    defaults.setString("a", "fresh");
    EXPECT_EQ(defaults.string("a"), "fresh");

    // Too large to be ours.
    std::string huge = "{\"a\":\"" + std::string(UserDefaults::kMaximumFileSize, 'x') + "\"}";
    writeFile(file, huge);
    EXPECT_FALSE(defaults.string("a"));
    EXPECT_EQ(fs::file_size(file), huge.size());
}

TEST(UserDefaults, SpecialFilesAreNotFollowedOrWaitedOn) {
    TemporaryDirectory dir;
    fs::create_directory(dir / "kestrune");
    const fs::path file = dir / "kestrune" / "user-defaults.json";
    writeFile(dir / "elsewhere.json", R"({"a":"outside"})");
    fs::create_symlink(dir / "elsewhere.json", file);
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.string("a"));
    defaults.setString("a", "inside");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readFile(dir / "elsewhere.json"), std::vector<std::uint8_t>({'{', '"', 'a', '"', ':', '"', 'o', 'u', 't',
                                                                          's', 'i', 'd', 'e', '"', '}'}));
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::optional<std::string> read = "not read";
    ASSERT_TRUE(finishesWithin([&] { read = defaults.string("a"); }));
    EXPECT_FALSE(read);
}

TEST(UserDefaults, ConcurrentChangesAreAllKept) {
    TemporaryDirectory dir;
    UserDefaults defaults(dir / "kestrune" / "user-defaults.json");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&defaults, t] {
            for (int i = 0; i < 10; ++i) defaults.setNumber("k" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    }
    for (auto& writer : writers) writer.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(defaults.number("k" + std::to_string(t) + "-" + std::to_string(i)), i);
    }
}
