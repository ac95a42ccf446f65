#pragma once

#include "collections/WorldOutlineLevel.hpp"

#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

class WorldOutlineSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns the text that `ncdump -v …` prints for the binned shoreline files into outline levels.
//
// The binned layout: bin b lies in row b / columns (from the north) and column b mod columns; its
// segments start at Id_of_first_segment_in_a_bin[b], N_segments_in_a_bin[b] of them. A segment's
// Embedded_npts_levels_exit_entry word packs its point count (bits 9 up) and its level (bits 6–8);
// its points start at Id_of_first_point_in_a_segment[s], and Id_of_GSHHS_ID[s] indexes the
// polygons' areas. Points are unsigned 16-bit offsets from the bin's south-west corner in
// 1/65535 of the bin's side, which ncdump prints as signed shorts.
class WorldOutlineNcdump {
public:
    // The variables the conversion reads, comma-separated as `ncdump -v` takes them.
    static const char* variableList();

    // Every dataset in `text`, in order: name → values (scalars hold one). A value ncdump prints
    // as "_" is the variable's fill value (its _FillValue, else its type's default): a real
    // offset of the shoreline files, not a gap.
    using Dataset = std::map<std::string, std::vector<double>>;
    static std::vector<Dataset> parse(std::istream& text);

    // Keeps shorelines (level 1), Antarctica (6) and lakes (2) of 1000 km² or more, each segment as
    // one polyline, rounded to hundredths of a degree without repeated points; lines left with
    // fewer than two points are dropped. Throws WorldOutlineSourceError for a dataset that lacks a
    // variable or whose indices point outside its arrays.
    static WorldOutlineLevel convert(const Dataset& dataset);
};

}  // namespace kestrune
