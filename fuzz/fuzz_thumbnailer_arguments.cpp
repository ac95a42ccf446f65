// The thumbnailer's command line, as a file manager fills it in from names it does not control:
// the input's bytes split at each NUL into arguments. What parses has a size in range and two
// file names that cannot be read as options, and parses the same when written out again.
#include "thumbnailer/ThumbnailerArguments.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (true) {
        const auto end = input.find('\0');
        arguments.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    const auto parsed = ThumbnailerArguments::parse(arguments);
    if (!parsed) return 0;
    if (parsed->size < 1 || parsed->size > ThumbnailerArguments::kMaximumSize) std::abort();
    for (const std::string* name : {&parsed->input, &parsed->output}) {
        if (name->empty() || name->front() == '-') std::abort();
    }
    const auto again =
        ThumbnailerArguments::parse({"-s", std::to_string(parsed->size), parsed->input, parsed->output});
    if (again != parsed) std::abort();
    return 0;
}
