/*
 * Turns the words after the program's name into a size and two paths, or into nothing if one of
 * them doesn't fit. One pass takes the size option wherever it stands and collects the rest in
 * order, so a, -s, 128, b gives size 128, input a, output b.
 */
#include "thumbnailer/ThumbnailerArguments.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// Plain decimal digits only: no sign, no spaces, no leading zero.
std::optional<int> sizeFrom(const std::string& text) {
    // The four-character cap keeps std::stoi below from overflowing: "99999" stops here, as does
    // "0256" for its leading zero.
    if (text.empty() || text.size() > 4 || text[0] == '0') return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const int value = std::stoi(text);
    // Four digits can still be too many: "4097" is refused only here.
    if (value < 1 || value > ThumbnailerArguments::kMaximumSize) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ThumbnailerArguments> ThumbnailerArguments::parse(const std::vector<std::string>& arguments) {
    ThumbnailerArguments parsed;
    std::vector<std::string> files;
    bool sized = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-s") {
            if (sized || i + 1 >= arguments.size()) return std::nullopt;
            const auto size = sizeFrom(arguments[++i]);
            if (!size) return std::nullopt;
            parsed.size = *size;
            sized = true;
        } else if (argument.empty() || argument[0] == '-') {
            return std::nullopt;
        } else {
            files.push_back(argument);
        }
    }
    // Counted after the loop, since options may follow the files.
    if (files.size() != 2) return std::nullopt;
    parsed.input = files[0];
    parsed.output = files[1];
    return parsed;
}

}  // namespace kestrune
