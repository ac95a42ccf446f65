#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace kestrune {

// How much structure a JSON document from outside may have. A parse stops at the first value past
// either bound, so deep nesting or masses of tiny values cost no more than the bounds allow,
// whatever the size of the text.
struct JsonLimits {
    // Arrays and objects inside one another; the outermost one is level 1.
    std::size_t depth = 0;
    // Every value counted once: arrays and objects, and the scalars in them (keys are not).
    std::size_t values = 0;
};

// A document that goes past its limits. what() says which one, as a sentence.
class JsonLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses `bytes` as nlohmann::json::parse does, and throws what it throws for text that is not
// JSON; throws JsonLimitError as soon as the text goes past `limits`.
nlohmann::json parseBoundedJson(std::span<const std::uint8_t> bytes, const JsonLimits& limits);

}  // namespace kestrune
