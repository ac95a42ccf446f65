#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A server answer that does not have the shape its record declares. The text says where and why;
// the client reports it as ZorvaneShareError::invalidResponse.
class WireDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses an answer body; anything that is not one JSON document fails.
nlohmann::json parseWireJson(std::span<const std::uint8_t> body);
nlohmann::json parseWireJson(std::string_view body);

// One JSON object of a server record, read strictly: a required key must be present with its
// JSON type, an optional key may be absent or null, other keys are ignored and nothing is
// converted between JSON types. `path` names the object in error texts ("items[3]").
class WireObject {
public:
    WireObject(const nlohmann::json& value, std::string path);

    const std::string& path() const { return path_; }
    std::string pathOf(std::string_view key) const;

    // The value under `key`, or nullptr when it is absent or null.
    const nlohmann::json* optionalValue(std::string_view key) const;
    const nlohmann::json& requiredValue(std::string_view key) const;

    std::string requiredString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::int64_t requiredInt64(std::string_view key) const;
    std::optional<std::int64_t> optionalInt64(std::string_view key) const;
    std::optional<double> optionalDouble(std::string_view key) const;
    bool requiredBool(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    std::vector<std::string> requiredStringArray(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalStringArray(std::string_view key) const;

    // decode(const nlohmann::json& element, const std::string& path) -> T
    template <class T, class Decode>
    std::vector<T> requiredArray(std::string_view key, Decode&& decode) const {
        return decodeArray<T>(requiredValue(key), pathOf(key), decode);
    }
    template <class T, class Decode>
    std::optional<std::vector<T>> optionalArray(std::string_view key, Decode&& decode) const {
        const nlohmann::json* value = optionalValue(key);
        if (!value) return std::nullopt;
        return decodeArray<T>(*value, pathOf(key), decode);
    }
    template <class T, class Decode>
    std::optional<T> optionalRecord(std::string_view key, Decode&& decode) const {
        const nlohmann::json* value = optionalValue(key);
        if (!value) return std::nullopt;
        return decode(*value, pathOf(key));
    }
    template <class T, class Decode>
    T requiredRecord(std::string_view key, Decode&& decode) const {
        return decode(requiredValue(key), pathOf(key));
    }

    // Strict readers of one JSON value, for arrays and records built from them.
    static std::string stringValue(const nlohmann::json& value, const std::string& path);
    static std::int64_t int64Value(const nlohmann::json& value, const std::string& path);
    static double doubleValue(const nlohmann::json& value, const std::string& path);
    static bool boolValue(const nlohmann::json& value, const std::string& path);
    [[noreturn]] static void typeMismatch(std::string_view expected, const nlohmann::json& found,
                                          const std::string& path);

private:
    template <class T, class Decode>
    static std::vector<T> decodeArray(const nlohmann::json& value, const std::string& path, Decode& decode) {
        if (!value.is_array()) typeMismatch("an array", value, path);
        std::vector<T> result;
        result.reserve(value.size());
        std::size_t index = 0;
        for (const auto& element : value) {
            result.push_back(decode(element, path + "[" + std::to_string(index) + "]"));
            ++index;
        }
        return result;
    }

    const nlohmann::json& object_;
    std::string path_;
};

// Decodes a whole answer body as the record T (T::fromJson(json, path)).
template <class T>
T decodeWireRecord(std::span<const std::uint8_t> body) {
    return T::fromJson(parseWireJson(body), std::string());
}

}  // namespace kestrune
