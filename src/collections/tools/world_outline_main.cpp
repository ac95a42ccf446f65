// Builds the world outline file from the `ncdump -v` text of the binned shoreline files, one
// dataset per level from crude to intermediate, read from standard input:
//   kestrune_world_outline <output file>
// `kestrune_world_outline --variables` prints the variables to ask ncdump for.
// It prints each level's lines, points and bytes.
#include "collections/WorldOutlineFile.hpp"
#include "collections/WorldOutlineNcdump.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    using namespace kestrune;
    if (argc == 2 && std::string_view(argv[1]) == "--variables") {
        std::cout << WorldOutlineNcdump::variableList() << "\n";
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: ncdump -v " << WorldOutlineNcdump::variableList()
                  << " binned_GSHHS_{c,l,i}.nc | kestrune_world_outline <output file>\n";
        return 2;
    }
    try {
        std::vector<WorldOutlineLevel> levels;
        for (const auto& dataset : WorldOutlineNcdump::parse(std::cin)) levels.push_back(WorldOutlineNcdump::convert(dataset));
        if (levels.empty()) throw WorldOutlineSourceError("no shoreline data on standard input");
        for (const auto& level : levels) {
            std::cout << "world outline level of " << level.binMinutes << "': " << level.lineCount() << " lines, "
                      << level.points.size() << " points, " << WorldOutlineFile::encodeLevel(level).size()
                      << " bytes\n";
        }
        const auto bytes = WorldOutlineFile::encode(levels);
        // Written beside and renamed, so a failed run never leaves half a file for the build to trust.
        const std::filesystem::path output = argv[1];
        const std::filesystem::path partial = output.string() + ".part";
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
        }
        std::filesystem::rename(partial, output);
        std::cout << "world outline: " << bytes.size() << " bytes\n";
    } catch (const std::exception& error) {
        std::cerr << "kestrune_world_outline: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
