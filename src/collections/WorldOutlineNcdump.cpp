/*
 * Reads ncdump text into maps of named values and builds outline levels from them. parse goes line
 * by line, first through a dataset's header, where it collects fill values, then through its data,
 * where it needs them. convert takes one such map and appends points, line ends and bin ends in
 * bin order, so the level's index arrays grow in step. Both report input they refuse as a
 * WorldOutlineSourceError.
 */
#include "collections/WorldOutlineNcdump.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace kestrune {

namespace {

// An empty list counts as lacking, so convert can call front() on the result.
const std::vector<double>& variable(const WorldOutlineNcdump::Dataset& dataset, const char* name) {
    const auto found = dataset.find(name);
    if (found == dataset.end() || found->second.empty()) {
        throw WorldOutlineSourceError(std::string("the shoreline data lacks ") + name);
    }
    return found->second;
}

// Written as !(at >= 0) so that NaN is refused as well. The test comes before the cast, which is
// undefined for a double out of range. Some callers use it for the check alone.
std::size_t index(const std::vector<double>& values, double at, const char* name) {
    if (!(at >= 0) || at >= double(values.size())) {
        throw WorldOutlineSourceError(std::string("an index outside ") + name);
    }
    return std::size_t(at);
}

// ncdump prints the unsigned 16-bit offsets as signed shorts.
double unsignedShort(double value) { return value < 0 ? value + 65536 : value; }

// netCDF's default fill values by type, which ncdump prints as "_".
std::optional<double> defaultFill(const std::string& type) {
    if (type == "byte") return -127;
    if (type == "short") return -32767;
    if (type == "int") return -2147483647;
    if (type == "float") return 9.9692099683868690e+36f;
    if (type == "double") return 9.9692099683868690e+36;
    // Any other word is not taken for a type, so its line declares no fill value.
    return std::nullopt;
}

double number(const std::string& token) {
    char* end = nullptr;
    const double value = std::strtod(token.c_str(), &end);
    // strtod leaves `end` at the start when it finds no number, which also catches an empty token.
    if (end == token.c_str()) throw WorldOutlineSourceError("not a number in the shoreline data: " + token);
    return value;
}

}  // namespace

// convert looks these variables up by the same names, so a change here needs one there.
const char* WorldOutlineNcdump::variableList() {
    return "Bin_size_in_minutes,N_bins_in_360_longitude_range,N_bins_in_180_degree_latitude_range,"
           "Id_of_first_segment_in_a_bin,N_segments_in_a_bin,Embedded_npts_levels_exit_entry_for_a_segment,"
           "Id_of_first_point_in_a_segment,Id_of_GSHHS_ID,The_km_squared_area_of_polygons,"
           "Relative_longitude_from_SW_corner_of_bin,Relative_latitude_from_SW_corner_of_bin";
}

std::vector<WorldOutlineNcdump::Dataset> WorldOutlineNcdump::parse(std::istream& text) {
    std::vector<Dataset> datasets;
    bool inData = false;
    std::string name;
    std::vector<double>* values = nullptr;
    // What "_" stands for in each variable: its _FillValue attribute, else its type's default.
    std::map<std::string, double> fills;
    std::optional<double> fill;
    std::string line;
    while (std::getline(text, line)) {
        if (line.rfind("netcdf ", 0) == 0) {
            datasets.emplace_back();
            // Fill values and the open variable belong to one dataset; the next must not inherit
            // them.
            fills.clear();
            inData = false;
            values = nullptr;
            continue;
        }
        if (!inData) {
            // Data is accepted only after a "netcdf " line, so datasets.back() below has an
            // element.
            if (line == "data:" && !datasets.empty()) inData = true;
            std::istringstream words(line);
            std::string first;
            std::string second;
            if (!(words >> first >> second)) continue;
            const auto attribute = first.find(":_FillValue");
            if (attribute != std::string::npos && attribute > 0 && second == "=") {
                std::string value;
                words >> value;
                // Strips the semicolon and the type letter after the number: "-5s" becomes "-5".
                while (!value.empty() && (value.back() == ';' || std::isalpha(static_cast<unsigned char>(value.back())))) {
                    value.pop_back();
                }
                // Assigned here but emplaced below, so the attribute wins over the type's default
                // in whichever order the two lines come.
                fills[first.substr(0, attribute)] = number(value);
            } else if (const auto typeFill = defaultFill(first); typeFill && second.find('(') != std::string::npos) {
                // The name ends at the bracket: "short x(point) ;" records the default for x. A
                // scalar has no bracket and gets none.
                fills.emplace(second.substr(0, second.find('(')), *typeFill);
            }
            continue;
        }
        if (line == "}") {
            inData = false;
            continue;
        }
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // `values` outlives the line, so a list may run over many lines until its semicolon.
            if (!values) {
                // "<name> = values… ;" starts a variable.
                std::string equals;
                if (!(words >> equals) || equals != "=") {
                    throw WorldOutlineSourceError("unexpected text in the shoreline data: " + line);
                }
                name = word;
                // The pointer stays good while the list is read, since a std::map does not move
                // its elements.
                values = &datasets.back()[name];
                const auto found = fills.find(name);
                fill = found == fills.end() ? std::nullopt : std::optional<double>(found->second);
                continue;
            }
            bool ends = false;
            if (word == ";") {
                values = nullptr;
                continue;
            }
            // The semicolon may be attached to the last value: "7;" stores 7 and then closes the
            // variable.
            if (word.back() == ';') {
                ends = true;
                word.pop_back();
            }
            if (!word.empty() && word.back() == ',') word.pop_back();
            if (word == "_") {
                if (!fill) throw WorldOutlineSourceError("a missing value in " + name + ", whose type is not declared");
                // The fill value keeps the place; leaving it out would shift later values against
                // the indices that point at them.
                values->push_back(*fill);
            } else if (!word.empty()) {
                values->push_back(number(word));
            }
            if (ends) values = nullptr;
        }
    }
    // A variable still open here means that the text was cut off.
    if (values) throw WorldOutlineSourceError("the shoreline data ends inside " + name);
    return datasets;
}

WorldOutlineLevel WorldOutlineNcdump::convert(const Dataset& dataset) {
    const double minutes = variable(dataset, "Bin_size_in_minutes").front();
    const double columns = variable(dataset, "N_bins_in_360_longitude_range").front();
    const double rows = variable(dataset, "N_bins_in_180_degree_latitude_range").front();
    const auto& firstSegment = variable(dataset, "Id_of_first_segment_in_a_bin");
    const auto& segmentCount = variable(dataset, "N_segments_in_a_bin");
    const auto& packed = variable(dataset, "Embedded_npts_levels_exit_entry_for_a_segment");
    const auto& firstPoint = variable(dataset, "Id_of_first_point_in_a_segment");
    const auto& polygonOf = variable(dataset, "Id_of_GSHHS_ID");
    const auto& area = variable(dataset, "The_km_squared_area_of_polygons");
    const auto& relativeLongitude = variable(dataset, "Relative_longitude_from_SW_corner_of_bin");
    const auto& relativeLatitude = variable(dataset, "Relative_latitude_from_SW_corner_of_bin");

    // Checked before the casts below; !(minutes > 0) refuses NaN too. Bins of 300 minutes need 72
    // columns and 36 rows.
    if (!(minutes > 0) || std::fmod(minutes * 100, 60) != 0 || columns * minutes != 21600 || rows * minutes != 10800) {
        throw WorldOutlineSourceError("the shoreline data's bins do not tile the world");
    }
    WorldOutlineLevel level;
    level.binMinutes = std::uint32_t(minutes);
    level.columns = std::uint32_t(columns);
    level.rows = std::uint32_t(rows);
    const std::size_t bins = std::size_t(columns * rows);
    if (firstSegment.size() < bins || segmentCount.size() < bins) {
        throw WorldOutlineSourceError("the shoreline data has fewer bins than its grid");
    }
    const double side = level.binSide();

    for (std::size_t bin = 0; bin < bins; ++bin) {
        const WorldOutlineLevel::Point corner = level.binCorner(bin);
        // A negative count is taken as no segments, as casting it to an unsigned type would be
        // undefined.
        const auto count = std::size_t(segmentCount[bin] < 0 ? 0 : segmentCount[bin]);
        // An empty bin's first segment may lie one past the end.
        const std::size_t first = count == 0 ? 0 : index(packed, firstSegment[bin], "the segments");
        for (std::size_t segment = first; segment < first + count; ++segment) {
            // Only the first segment was checked above, and the count may run past the end, so
            // each is checked before its word is read.
            index(packed, double(segment), "the segments");
            const auto word = std::int64_t(packed[segment]);
            // A word of 5248 is 10 × 512 + 2 × 64: 10 points of kind 2. The low six bits are not
            // used.
            const std::int64_t points = word >> 9;
            const std::int64_t kind = (word >> 6) & 7;
            // The area matters for kind 2 alone, where exactly 1000 is still kept.
            const bool kept = kind == 1 || kind == 6 ||
                              (kind == 2 && area[index(area, polygonOf[segment], "the polygons")] >= 1000);
            // Must come before the checks below, where zero points would make start + points - 1
            // fall before the start.
            if (!kept || points <= 0) continue;
            const std::size_t start = index(relativeLongitude, firstPoint[segment], "the points");
            // The last point lies at or after the first, so checking it in both arrays covers the
            // whole run.
            index(relativeLongitude, double(start + std::size_t(points) - 1), "the points");
            index(relativeLatitude, double(start + std::size_t(points) - 1), "the points");

            const std::size_t lineBegin = level.points.size();
            for (std::size_t point = start; point < start + std::size_t(points); ++point) {
                // With a side of 500, a printed -1 is 65535 and gives 500, the far edge, while
                // -32768 is 32768 and gives 250. The results stay within the bin, as decoding
                // demands.
                const WorldOutlineLevel::Point rounded{
                    corner.longitude + std::int32_t(std::lround(unsignedShort(relativeLongitude[point]) * side / 65535)),
                    corner.latitude + std::int32_t(std::lround(unsignedShort(relativeLatitude[point]) * side / 65535))};
                // Compares within this line only; without the lineBegin test a line starting where
                // the last one ended would lose its first point.
                if (level.points.size() > lineBegin && level.points.back() == rounded) continue;
                level.points.push_back(rounded);
            }
            if (level.points.size() - lineBegin < 2) {
                // Takes back the single point left, so that the next line does not begin with it.
                level.points.resize(lineBegin);
                continue;
            }
            level.lineStart.push_back(std::uint32_t(level.points.size()));
        }
        // Runs for bins without lines too, since binCount() is the length of this list less one.
        level.binLineStart.push_back(std::uint32_t(level.lineCount()));
    }
    return level;
}

}  // namespace kestrune
