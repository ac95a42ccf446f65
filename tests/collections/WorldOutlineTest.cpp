// The world outline from the shoreline data to the file and back: a hand-written excerpt of the
// binned layout, the file's round trip and its refusals, and (where the Debian data is installed)
// the figures of the real conversion.
#include "collections/WorldOutlineFile.hpp"
#include "collections/WorldOutlineNcdump.hpp"
#include "collections/WorldOutlineStore.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kestrune;

namespace {

// 90° bins, 4 columns by 2 rows. Bin 1 (north row, 90°–180°) holds a shoreline whose offsets
// ncdump prints as negative shorts, a 500 km² lake and an island in a lake; bin 6 (south row, the
// column past 180°, so −180°…−90°) a 5000 km² lake with a repeat after rounding, a shoreline that
// rounds to one point, and Antarctica, whose last offset is the shorts' fill value (-32767, which
// ncdump prints as "_"). The last empty bin's first segment lies one past the end.
const char* const excerpt = R"(netcdf binned_GSHHS_x {
dimensions:
	Dimension_of_scalar = 1 ;
variables:
	int Bin_size_in_minutes(Dimension_of_scalar) ;
	short Relative_longitude_from_SW_corner_of_bin(Dimension_of_point_arrays) ;
		Relative_longitude_from_SW_corner_of_bin:units = "1/65535 of 90 degrees relative to south-west corner of bin" ;
	short Relative_latitude_from_SW_corner_of_bin(Dimension_of_point_arrays) ;

// global attributes:
		:version = "2.3.7" ;
data:

 Bin_size_in_minutes = 5400 ;

 N_bins_in_360_longitude_range = 4 ;

 N_bins_in_180_degree_latitude_range = 2 ;

 The_km_squared_area_of_polygons = 1000000, 500, 20, 5000, 1.2e+07 ;

 Id_of_first_segment_in_a_bin = 0, 0, 3, 3, 3, 3, 3, 6 ;

 N_segments_in_a_bin = 0, 3, 0, 0, 0, 0, 3, 0 ;

 Embedded_npts_levels_exit_entry_for_a_segment = 1621, 1152, 1216, 1664, 1088, 
    1408 ;

 Id_of_first_point_in_a_segment = 0, 3, 5, 7, 10, 12 ;

 Id_of_GSHHS_ID = 0, 1, 2, 3, 0, 4 ;

 Relative_longitude_from_SW_corner_of_bin = 0, -1, -1, 10, 20, 30, 40, 100, 101, 
    -1, 0, 1, 0, _ ;

 Relative_latitude_from_SW_corner_of_bin = 0, -32768, -1, 10, 20, 30, 40, 100, 101, 
    0, 0, 1, -1, -1 ;
}
)";

WorldOutlineLevel excerptLevel() {
    std::istringstream text(excerpt);
    const auto datasets = WorldOutlineNcdump::parse(text);
    EXPECT_EQ(datasets.size(), 1u);
    return WorldOutlineNcdump::convert(datasets.at(0));
}

TEST(WorldOutlineNcdumpTest, ReadsTheBinnedLayoutFromAnExcerpt) {
    const WorldOutlineLevel level = excerptLevel();
    EXPECT_EQ(level.binMinutes, 5400u);
    EXPECT_EQ(level.columns, 4u);
    EXPECT_EQ(level.rows, 2u);
    // Bin 1 keeps its shoreline alone; bin 6 its large lake and Antarctica.
    EXPECT_EQ(level.binLineStart, (std::vector<std::uint32_t>{0, 0, 1, 1, 1, 1, 1, 3, 3}));
    EXPECT_EQ(level.lineStart, (std::vector<std::uint32_t>{0, 3, 5, 7}));
    using P = WorldOutlineLevel::Point;
    EXPECT_EQ(level.points, (std::vector<P>{
                                // From bin 1's corner (90°E, 0°): -1 is 65535, the bin's far side.
                                {9000, 0}, {18000, 4500}, {18000, 9000},
                                // From bin 6's corner (180°W, 90°S); 100 and 101 both round to 0.14°.
                                {-17986, -8986}, {-9000, -9000},
                                {-18000, 0}, {-13500, 0}}));
    EXPECT_EQ(level.binCorner(1), (P{9000, 0}));
    EXPECT_EQ(level.binCorner(6), (P{-18000, -9000}));
}

TEST(WorldOutlineNcdumpTest, RefusesDataThatPointsOutsideItsArrays) {
    std::istringstream text(excerpt);
    auto dataset = WorldOutlineNcdump::parse(text).at(0);
    auto missing = dataset;
    missing.erase("Id_of_GSHHS_ID");
    EXPECT_THROW(WorldOutlineNcdump::convert(missing), WorldOutlineSourceError);
    auto pastPoints = dataset;
    pastPoints["Id_of_first_point_in_a_segment"][0] = 13;
    EXPECT_THROW(WorldOutlineNcdump::convert(pastPoints), WorldOutlineSourceError);
    std::string undeclared = excerpt;
    undeclared.replace(undeclared.find("0, 3, 0, 0, 0, 0, 3, 0"), 1, "_");
    std::istringstream undeclaredText(undeclared);
    EXPECT_THROW(WorldOutlineNcdump::parse(undeclaredText), WorldOutlineSourceError);
    auto badGrid = dataset;
    badGrid["N_bins_in_360_longitude_range"][0] = 5;
    EXPECT_THROW(WorldOutlineNcdump::convert(badGrid), WorldOutlineSourceError);
}

TEST(WorldOutlineFileTest, EveryLevelComesBackAsWritten) {
    WorldOutlineLevel second = excerptLevel();
    second.points[0] = {9001, 1};
    const std::vector<WorldOutlineLevel> levels{excerptLevel(), second};
    const auto bytes = WorldOutlineFile::encode(levels);
    EXPECT_EQ(WorldOutlineFile::decodeLevel(bytes, 0), levels[0]);
    EXPECT_EQ(WorldOutlineFile::decodeLevel(bytes, 1), levels[1]);
    EXPECT_THROW(WorldOutlineFile::decodeLevel(bytes, 2), WorldOutlineFormatError);
}

TEST(WorldOutlineFileTest, ATruncatedOrInconsistentFileIsRefusedWhole) {
    const std::vector<WorldOutlineLevel> levels{excerptLevel(), excerptLevel()};
    const auto bytes = WorldOutlineFile::encode(levels);
    // Cut anywhere, even inside the level that is not asked for.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::span<const std::uint8_t> cut(bytes.data(), size);
        EXPECT_THROW(WorldOutlineFile::decodeLevel(cut, 0), WorldOutlineFormatError) << size;
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_THROW(WorldOutlineFile::decodeLevel(longer, 0), WorldOutlineFormatError);
    auto magic = bytes;
    magic[3] = '2';
    EXPECT_THROW(WorldOutlineFile::decodeLevel(magic, 0), WorldOutlineFormatError);

    WorldOutlineLevel outside = excerptLevel();
    outside.points[1] = {18001, 4500};  // past its bin's east side
    EXPECT_THROW(WorldOutlineFile::decodeLevel(WorldOutlineFile::encode({outside}), 0), WorldOutlineFormatError);
    WorldOutlineLevel grid = excerptLevel();
    grid.columns = 3;
    EXPECT_THROW(WorldOutlineFile::decodeLevel(WorldOutlineFile::encode({grid}), 0), WorldOutlineFormatError);

    // A step of 2^63 - 1 hundredths after a point inside the bin: refused, not summed past the
    // range of a 64-bit integer. The file: one level of 90° bins, its first bin holding one line of
    // two points, (1°, 1°) and then that step east.
    const auto withStepEast = [](std::initializer_list<std::uint8_t> step) {
        std::vector<std::uint8_t> bytes = {'K', 'W', 'O', '1', 1, 0x98, 0x2A, 4, 2, 8, 1, 2, 0xC8, 1, 0xC8, 1};
        for (const std::uint8_t byte : step) bytes.push_back(byte);
        bytes.resize(bytes.size() + 8, 0);  // no step north, then the 7 empty bins
        return bytes;
    };
    EXPECT_EQ(WorldOutlineFile::decodeLevel(withStepEast({2}), 0).points.back(), (WorldOutlineLevel::Point{101, 100}));
    EXPECT_THROW(WorldOutlineFile::decodeLevel(withStepEast({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}), 0),
                 WorldOutlineFormatError);
}

TEST(WorldOutlineStoreTest, DecodesEachLevelOnceAndRefusesABadFileWithOneLogLine) {
    const auto folder = std::filesystem::temp_directory_path() / ("kestrune-outline-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto good = folder / "good.bin";
    const auto bad = folder / "bad.bin";
    {
        const auto bytes = WorldOutlineFile::encode({excerptLevel()});
        std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() - 3));
    }
    std::vector<std::string> log;
    WorldOutlineStore store(good, [&](const std::string& line) { log.push_back(line); });
    const auto first = store.level(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, excerptLevel());
    EXPECT_EQ(store.level(0), first) << "decoded once and shared";
    EXPECT_FALSE(store.level(1));

    std::vector<std::string> badLog;
    WorldOutlineStore refused(bad, [&](const std::string& line) { badLog.push_back(line); });
    EXPECT_FALSE(refused.level(0));
    EXPECT_FALSE(refused.level(0));
    EXPECT_EQ(badLog.size(), 1u);

    std::vector<std::string> missingLog;
    WorldOutlineStore missing(folder / "none.bin", [&](const std::string& line) { missingLog.push_back(line); });
    EXPECT_FALSE(missing.level(0));
    EXPECT_EQ(missingLog.size(), 1u);
    EXPECT_EQ(WorldOutlineStore::locate({folder / "none.bin", bad, good}), bad);
    EXPECT_TRUE(WorldOutlineStore::locate({folder / "none.bin"}).empty());
    std::filesystem::remove_all(folder);
}

// Without the file the map draws its grid alone; the log says where the file was looked for.
TEST(WorldOutlineStoreTest, AMissingFileIsLoggedOnceWithWhereItWasLookedFor) {
    const auto folder = std::filesystem::temp_directory_path() / ("kestrune-outline-find-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto beside = folder / "beside" / "world-outline.bin";
    const auto data = folder / "data" / "world-outline.bin";

    std::vector<std::string> log;
    const auto missing = WorldOutlineStore::located({beside, data}, [&](const std::string& line) { log.push_back(line); });
    EXPECT_TRUE(missing->path().empty());
    EXPECT_FALSE(missing->level(0));
    EXPECT_FALSE(missing->level(1));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("not found"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(beside.string()), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(data.string()), std::string::npos) << log[0];

    // Found in the second place: nothing to say.
    std::filesystem::create_directories(data.parent_path());
    const auto bytes = WorldOutlineFile::encode({excerptLevel()});
    std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::vector<std::string> foundLog;
    const auto found = WorldOutlineStore::located({beside, data}, [&](const std::string& line) { foundLog.push_back(line); });
    EXPECT_EQ(found->path(), data);
    EXPECT_TRUE(found->level(0));
    EXPECT_TRUE(foundLog.empty());
    std::filesystem::remove_all(folder);
}

// The real conversion of Debian's gmt-gshhg-low, as the build runs it.
TEST(WorldOutlineNcdumpTest, ConvertsTheInstalledShorelinesToTheExpectedFigures) {
    const std::filesystem::path folder = "/usr/share/gmt-gshhg";
    if (!std::filesystem::exists(folder / "binned_GSHHS_i.nc") || std::system("command -v ncdump >/dev/null") != 0) {
        GTEST_SKIP() << "gmt-gshhg-low or netcdf-bin is not installed";
    }
    struct Expected {
        const char* file;
        std::size_t lines, points, bytes;
    };
    const Expected levels[] = {{"binned_GSHHS_c.nc", 1332, 9448, 27955},
                               {"binned_GSHHS_l.nc", 7307, 64444, 152954},
                               {"binned_GSHHS_i.nc", 36867, 361469, 826081}};
    for (const auto& expected : levels) {
        const std::string command =
            std::string("ncdump -v ") + WorldOutlineNcdump::variableList() + " " + (folder / expected.file).string();
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string text;
        char buffer[1 << 16];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, read);
        ASSERT_EQ(::pclose(pipe), 0);
        std::istringstream stream(text);
        const auto datasets = WorldOutlineNcdump::parse(stream);
        ASSERT_EQ(datasets.size(), 1u);
        const auto level = WorldOutlineNcdump::convert(datasets[0]);
        EXPECT_EQ(level.lineCount(), expected.lines) << expected.file;
        EXPECT_EQ(level.points.size(), expected.points) << expected.file;
        EXPECT_EQ(WorldOutlineFile::encodeLevel(level).size(), expected.bytes) << expected.file;
        EXPECT_EQ(WorldOutlineFile::decodeLevel(WorldOutlineFile::encode({level}), 0), level) << expected.file;
    }
}

}  // namespace
