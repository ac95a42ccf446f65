/*
 * Runs the include check on small planted trees, feeds the parser malformed tables, and finally
 * applies both to the real sources. The fixture lays down one harmless header per folder; a test
 * then adds a single file with one include, runs the check, compares the violation text and
 * removes the file again. The last test reads its table from the source folder and fails with the
 * text of each violation it finds.
 */
#include "floors/IncludeFloors.hpp"

#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kestrune {
namespace {

// Platform and platform/ui are nested with different floors, so the longest match matters, and
// archive and share-wire share floor 3 to allow a sideways case.
constexpr const char* kPlantedTable = R"(# bottom first
1 platform
2 platform/ui
3 archive share-wire
4 app
5 app/ui
)";

struct PlantedInclude {
    const char* name;
    const char* file;       // the including file, relative to the tree
    const char* include;    // what it includes
    const char* expected;   // the violation's text, or "" when the include is allowed
};

// A tree with one file in each folder, so every planted include resolves.
class PlantedTree : public ::testing::Test {
protected:
    // These headers include nothing, so the tree on its own yields no violation and whatever
    // check() reports comes from the file a case adds.
    void SetUp() override {
        for (const char* file : {"platform/files/Files.hpp", "platform/ui/Runner.hpp",
                                 "archive/Header.hpp", "share-wire/Wire.hpp", "app/Log.hpp",
                                 "app/ui/Window.hpp", "app/ui/Bare.hpp"}) {
            write(file, "#pragma once\n");
        }
    }

    // Creates the parent folders as well, which lets a case name a folder that SetUp does not
    // make, such as thumbnailer.
    void write(const std::string& relative, const std::string& text) {
        const auto path = tree_ / relative;
        std::filesystem::create_directories(path.parent_path());
        testing::writeFile(path, text);
    }

    // Parses the table and walks the tree anew on each call, so it sees the file written just
    // before.
    std::vector<std::string> check() {
        std::vector<std::string> texts;
        for (const auto& v : checkIncludeFloors(IncludeFloorTable::parse(kPlantedTable),
                                                tree_.path())) {
            texts.push_back(v.text);
        }
        return texts;
    }

    testing::TemporaryDirectory tree_;
};

TEST_F(PlantedTree, EachPlantedIncludeGetsItsVerdict) {
    const PlantedInclude cases[] = {
        {"up one floor", "platform/files/Copy.cpp", "platform/ui/Runner.hpp",
         "platform/files/Copy.cpp:2: platform (floor 1) → platform/ui (floor 2): includes point "
         "down only; move the piece down or define an interface below"},
        {"up several floors by a bare Qt name", "archive/Reader.cpp", "Bare.hpp",
         "archive/Reader.cpp:2: archive (floor 3) → app/ui (floor 5): includes point down only; "
         "move the piece down or define an interface below"},
        {"same floor", "archive/Writer.cpp", "share-wire/Wire.hpp",
         "archive/Writer.cpp:2: archive (floor 3) → share-wire (floor 3): folders on one floor "
         "never include each other"},
        {"down", "app/ui/Model.cpp", "archive/Header.hpp", ""},
        {"own folder from the root", "app/ui/Model.cpp", "app/ui/Window.hpp", ""},
        {"own folder beside the file", "platform/files/Copy.cpp", "Files.hpp", ""},
        {"a sub-folder of its own folder", "platform/Roots.cpp", "platform/files/Files.hpp", ""},
        {"a system header", "platform/files/Copy.cpp", "<QObject>", ""},
        {"a generated header", "app/ui/Model.cpp", "Model.moc", ""},
        {"a folder without a floor", "thumbnailer/Main.cpp", "archive/Header.hpp",
         "thumbnailer/Main.cpp:2: the folder of this file has no floor in the table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A name that starts with an angle bracket goes in as it is; the others get quotes, the
        // only form the check looks at.
        const std::string include = c.include[0] == '<' ? std::string(c.include)
                                                        : "\"" + std::string(c.include) + "\"";
        // The include stands on the second line, which is where the ":2:" in the expected texts
        // comes from.
        write(c.file, "#pragma once\n#include " + include + "\n");
        const auto found = check();
        if (c.expected[0] == '\0') {
            // The streamed message is evaluated only when the expectation fails, that is when
            // there is a first element to show.
            EXPECT_TRUE(found.empty()) << found.front();
        } else {
            // Has to be an ASSERT: with an empty result the next line would read the front of an
            // empty vector.
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found.front(), c.expected);
        }
        // The cases share one tree, so a file left behind would add its violation to the results
        // of the cases after it.
        std::filesystem::remove(tree_ / c.file);
    }
}

TEST(IncludeFloorTableTest, RefusesAMalformedTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 platform\nx archive\n", "line 2: expected a floor number, found \"x\""},
        {"2 platform\n1 archive\n", "line 2: floor 1 is not above floor 2"},
        {"1 platform\n2 archive platform\n", "line 2: platform is listed twice"},
        {"1 platform\n2\n", "line 2: floor 2 names no folder"},
    };
    // In each table the first line is valid and the second breaks one rule, so the message must
    // also carry the right line number.
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            IncludeFloorTable::parse(text);
            // Reached only when parse returned normally.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            // Searches for a part of the message, because the parser puts "floor table " in front
            // of the text listed here.
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// The real tree against the checked-in table: every line printed is one back include to mend by
// moving a piece down or by an interface below, never by an exception in the table.
TEST(IncludeFloorsOfTheTree, NoIncludePointsUpOrSideways) {
    const std::filesystem::path sources = KESTRUNE_SOURCES_DIR;
    std::ifstream in(sources / "include-floors.txt");
    // Stops the test here, since an unread table would parse as an empty one and blame the sources
    // for having no floors.
    ASSERT_TRUE(in) << "cannot read " << (sources / "include-floors.txt");
    std::stringstream text;
    text << in.rdbuf();
    const auto violations = checkIncludeFloors(IncludeFloorTable::parse(text.str()), sources);
    std::string report;
    for (const auto& v : violations) report += v.text + "\n";
    EXPECT_TRUE(violations.empty()) << report;
}

}  // namespace
}  // namespace kestrune
