/*
 * Reads typed members out of a parsed JSON object and reports a mismatch as a WireDecodingError
 * that names the place. The scalar readers look a key up through requiredValue or optionalValue,
 * take a value of the expected type directly, and otherwise hand it to the static value readers,
 * which convert it or throw. A WireObject refers to the JSON value it was given and does not copy
 * it, so that value must outlive it.
 */
#include "share-wire/WireObject.hpp"

#include <cmath>
#include <limits>
#include <optional>

namespace kestrune {

namespace {

const char* typeName(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "a number";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

std::string describePath(const std::string& path) { return path.empty() ? "the top level" : path; }

// A whole number written without fraction or exponent that fits: what int64Value takes most often.
std::optional<std::int64_t> plainInt64(const nlohmann::json& value) {
    // Unsigned is tested first because is_number_integer() is also true for unsigned values.
    // Without this order 9223372036854775808 would skip the range test and come out negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        // An empty result is not yet an error: the callers pass the value on to int64Value, which
        // throws with the path.
        return std::nullopt;
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

void throwInvalidWireJson() { throw WireDecodingError("the data is not valid JSON"); }

nlohmann::json parseWireJson(std::span<const std::uint8_t> body) {
    // The last argument turns the parser's exceptions off, so bad input, an empty body included,
    // comes back as a discarded value and callers see a WireDecodingError instead of the library's
    // own exception.
    nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded()) throwInvalidWireJson();
    return value;
}

nlohmann::json parseWireJson(std::string_view body) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    return parseWireJson(std::span<const std::uint8_t>(bytes, body.size()));
}

WireObject::WireObject(const nlohmann::json& value, std::string path) : object_(value), path_(std::move(path)) {
    // The lookups below rely on this check, since they call find() and compare with end() as for
    // an object.
    if (!object_.is_object()) typeMismatch("an object", object_, path_);
}

std::string WireObject::pathOf(std::string_view key) const {
    // Key "name" under path "items[3]" gives "items[3].name"; at the top level, where the path is
    // empty, it gives just "name".
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void WireObject::typeMismatch(std::string_view expected, const nlohmann::json& found, const std::string& path) {
    throw WireDecodingError("expected " + std::string(expected) + " at " + describePath(path) + " but found " +
                            typeName(found));
}

const nlohmann::json* WireObject::optionalValue(std::string_view key) const {
    auto found = object_.find(key);
    // Null counts as absent here, whereas requiredValue returns a null as it is, so that the typed
    // reader fails with "found null".
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
}

const nlohmann::json& WireObject::requiredValue(std::string_view key) const {
    auto found = object_.find(key);
    if (found == object_.end()) {
        throw WireDecodingError("missing key \"" + std::string(key) + "\" in " + describePath(path_));
    }
    // The reference points into the parsed document and is valid only as long as that document is.
    return *found;
}

std::string WireObject::stringValue(const nlohmann::json& value, const std::string& path) {
    if (!value.is_string()) typeMismatch("a string", value, path);
    return value.get<std::string>();
}

std::int64_t WireObject::int64Value(const nlohmann::json& value, const std::string& path) {
    // The parser stores negative whole numbers as signed and the others as unsigned, so only the
    // unsigned branch needs a range test.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        throw WireDecodingError("the number at " + describePath(path) + " does not fit a 64-bit integer");
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Whole numbers written with a fraction or exponent ("12.0", "1e3") are still whole numbers.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            // The upper bound is exclusive because 2^63 itself does not fit, and the largest
            // 64-bit integer has no exact double; the lower bound, -2^63, fits exactly. Within
            // these limits the cast is defined. "1e3" gives 1000, while 12.5 truncates to 12,
            // differs from itself and is refused.
            return static_cast<std::int64_t>(number);
        }
        throw WireDecodingError("the number at " + describePath(path) + " is not a whole 64-bit integer");
    }
    typeMismatch("a whole number", value, path);
}

double WireObject::doubleValue(const nlohmann::json& value, const std::string& path) {
    if (!value.is_number()) typeMismatch("a number", value, path);
    // Whole numbers are accepted too and converted; beyond 2^53 they may be rounded.
    return value.get<double>();
}

bool WireObject::boolValue(const nlohmann::json& value, const std::string& path) {
    if (!value.is_boolean()) typeMismatch("a boolean", value, path);
    return value.get<bool>();
}

// Each reader takes a value of the expected type at once; the path, which only an error text
// needs, is spelled out only then (a list of 100,000 items reads a million values).

std::string WireObject::requiredString(std::string_view key) const {
    const nlohmann::json& value = requiredValue(key);
    if (value.is_string()) return value.get_ref<const std::string&>();
    // Reached only for a value that is not a string, so this call throws rather than returns.
    return stringValue(value, pathOf(key));
}

std::optional<std::string> WireObject::optionalString(std::string_view key) const {
    const nlohmann::json* value = optionalValue(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get_ref<const std::string&>();
    return stringValue(*value, pathOf(key));
}

std::int64_t WireObject::requiredInt64(std::string_view key) const {
    const nlohmann::json& value = requiredValue(key);
    if (const auto whole = plainInt64(value)) return *whole;
    // Unlike the string fallback, this one can succeed: 12.0 is no plain integer, yet int64Value
    // returns 12 for it.
    return int64Value(value, pathOf(key));
}

std::optional<std::int64_t> WireObject::optionalInt64(std::string_view key) const {
    const nlohmann::json* value = optionalValue(key);
    // Only an absent or null member gives an empty result; a member of the wrong type still
    // throws.
    if (!value) return std::nullopt;
    if (const auto whole = plainInt64(*value)) return *whole;
    return int64Value(*value, pathOf(key));
}

std::optional<double> WireObject::optionalDouble(std::string_view key) const {
    const nlohmann::json* value = optionalValue(key);
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    return doubleValue(*value, pathOf(key));
}

bool WireObject::requiredBool(std::string_view key) const {
    const nlohmann::json& value = requiredValue(key);
    if (value.is_boolean()) return value.get<bool>();
    return boolValue(value, pathOf(key));
}

std::optional<bool> WireObject::optionalBool(std::string_view key) const {
    const nlohmann::json* value = optionalValue(key);
    // Keeps an absent member distinct from one that is false.
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    return boolValue(*value, pathOf(key));
}

std::vector<std::string> WireObject::requiredStringArray(std::string_view key) const {
    // The path handed in already carries the index, such as "key[2]", so an error names the exact
    // element. A null element fails like any other non-string.
    return requiredArray<std::string>(key, [](const nlohmann::json& element, const std::string& path) {
        return stringValue(element, path);
    });
}

std::optional<std::vector<std::string>> WireObject::optionalStringArray(std::string_view key) const {
    // An empty array gives an empty vector, not an empty optional.
    return optionalArray<std::string>(key, [](const nlohmann::json& element, const std::string& path) {
        return stringValue(element, path);
    });
}

}  // namespace kestrune
