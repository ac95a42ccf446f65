#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The thumbnailer's command line, as the desktop's thumbnailer entries call it:
// `kestrune-thumbnailer [-s SIZE] INPUT OUTPUT`.
struct ThumbnailerArguments {
    static constexpr int kDefaultSize = 256;
    static constexpr int kMaximumSize = 4096;
    static constexpr const char* kUsage = "Usage: kestrune-thumbnailer [-s SIZE] INPUT OUTPUT\n"
                                          "Writes the photo of the .vessa archive INPUT as a PNG at OUTPUT, no larger "
                                          "than SIZE × SIZE (1 to 4096, default 256).\n";

    int size = kDefaultSize;
    std::string input;
    std::string output;

    bool operator==(const ThumbnailerArguments&) const = default;

    // The arguments after the program's name; none when they are not exactly that form (the
    // caller then prints the usage).
    static std::optional<ThumbnailerArguments> parse(const std::vector<std::string>& arguments);
};

}  // namespace kestrune
