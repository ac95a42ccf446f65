#pragma once

#include "share-wire/WireObject.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune::testing {

// Decodes a server record from its JSON text, as the client does from an answer body.
template <class T>
T decodeWireText(const std::string& body) {
    return decodeWireRecord<T>(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

// An optional field as JSON, null when absent, so decoded records compare as one value.
template <class T>
nlohmann::json jsonOrNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Expects `decode` to refuse its input with a message that mentions `fragment`.
template <class F>
void expectWireDecodingFailure(F&& decode, const std::string& fragment) {
    try {
        decode();
        ADD_FAILURE() << "decoded although it should fail";
    } catch (const WireDecodingError& error) {
        EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos) << error.what();
    }
}

}  // namespace kestrune::testing
