#include "platform/json/BoundedJson.hpp"

#include <string>

namespace kestrune {

nlohmann::json parseBoundedJson(std::span<const std::uint8_t> bytes, const JsonLimits& limits) {
    using nlohmann::json;
    std::size_t values = 0;
    // The callback sees each value as it is read, before the next is; throwing ends the parse
    // there and frees what was built.
    const json::parser_callback_t bound = [&](int depth, json::parse_event_t event, json&) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // `depth` counts the containers around this one.
                if (static_cast<std::size_t>(depth) >= limits.depth) {
                    throw JsonLimitError("The data nests more than " + std::to_string(limits.depth) + " levels deep.");
                }
                [[fallthrough]];
            case json::parse_event_t::value:
                if (++values > limits.values) {
                    throw JsonLimitError("The data holds more than " + std::to_string(limits.values) + " values.");
                }
                break;
            case json::parse_event_t::key:
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end: break;
        }
        return true;
    };
    return json::parse(bytes.begin(), bytes.end(), bound);
}

}  // namespace kestrune
