#pragma once

#include "share-wire/WireObject.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// Decodes a whole answer body as T; a body that does not have T's shape is the server's fault
// and becomes invalidResponse carrying the decoder's description.
template <class T>
T decodeShareAnswer(std::span<const std::uint8_t> body) {
    try {
        return decodeWireRecord<T>(body);
    } catch (const WireDecodingError& error) {
        throw ZorvaneShareError::invalidResponse(error.what());
    }
}

// A JSON request body. nlohmann::json's own error (text that is not UTF-8) is thrown as it is,
// before anything is sent.
inline std::vector<std::uint8_t> jsonRequestBody(const nlohmann::json& value) {
    const std::string text = value.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace kestrune
