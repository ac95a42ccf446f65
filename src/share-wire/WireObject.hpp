#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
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
// The failure of a body that is not one JSON document, the same from every parser.
[[noreturn]] void throwInvalidWireJson();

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

// Decodes an answer body that is an object with a long array under `key` into that array's
// elements (decode(const nlohmann::json& element, const std::string& path) -> T), as
// WireObject::requiredArray() over the parsed body would, with the same errors in the same order,
// but each element is decoded as soon as it is parsed and then dropped: the parsed document never
// holds the whole array beside its records, many times their size for a long answer. `rest`, when
// given, then reads the object's other members (the array under `key` is empty there).
template <class T, class Decode>
std::vector<T> decodeWireArrayMember(std::span<const std::uint8_t> body, std::string_view key, Decode&& decode,
                                     const std::function<void(const WireObject&)>& rest = {}) {
    using Event = nlohmann::json::parse_event_t;
    std::vector<T> elements;
    // The first element that did not decode; told once the document's own shape is known good.
    std::exception_ptr failure;
    bool atKey = false;
    bool inArray = false;
    const auto each = [&](int depth, Event event, nlohmann::json& parsed) {
        // Depth 1 holds the top-level object's keys and values; the array's elements end at depth 2.
        if (depth == 1 && event == Event::key) {
            atKey = parsed.is_string() && parsed.template get_ref<const std::string&>() == key;
        } else if (depth == 1 && (event == Event::array_start || event == Event::array_end)) {
            inArray = atKey && event == Event::array_start;
            // A repeated key's last value is the one that counts, as in a parsed document.
            if (inArray) {
                elements.clear();
                failure = nullptr;
            }
        } else if (inArray && depth == 2 &&
                   (event == Event::object_end || event == Event::array_end || event == Event::value)) {
            if (!failure) {
                try {
                    elements.push_back(decode(parsed, std::string(key) + "[" + std::to_string(elements.size()) + "]"));
                } catch (const WireDecodingError&) {
                    failure = std::current_exception();
                }
            }
            return false;
        }
        return true;
    };
    const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), each, false);
    if (document.is_discarded()) throwInvalidWireJson();
    const WireObject object(document, std::string());
    const nlohmann::json& array = object.requiredValue(key);
    if (!array.is_array()) WireObject::typeMismatch("an array", array, object.pathOf(key));
    if (failure) std::rethrow_exception(failure);
    if (rest) rest(object);
    return elements;
}

// Decodes a whole answer body as the record T: T::fromBody(body) where T decodes its body itself
// (a long answer, with decodeWireArrayMember()), else T::fromJson(json, path).
template <class T>
T decodeWireRecord(std::span<const std::uint8_t> body) {
    if constexpr (requires { T::fromBody(body); }) {
        return T::fromBody(body);
    } else {
        return T::fromJson(parseWireJson(body), std::string());
    }
}

}  // namespace kestrune
