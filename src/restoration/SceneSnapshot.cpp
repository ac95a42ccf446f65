/*
 * Writes a snapshot as one JSON object and reads it back with strict checks. The outer object is
 * put together as text, so its members stand in the order of the calls, while each value is dumped
 * by the JSON library. Decoding fetches members through small helpers that throw when one is
 * missing or mistyped, so a caller gets a complete snapshot or an exception. Only the map region
 * may be absent, and unknown members are ignored.
 */
#include "restoration/SceneSnapshot.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrune {

namespace {

using nlohmann::json;

// The result refers into `object`, which has to outlive it; decode() keeps the parsed document
// alive to its end.
const json& member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end()) throw std::invalid_argument(std::string("snapshot member \"") + name + "\" is missing");
    return *found;
}

[[noreturn]] void wrongType(const char* name) {
    throw std::invalid_argument(std::string("snapshot member \"") + name + "\" has the wrong type");
}

std::string stringMember(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_string()) wrongType(name);
    return value.get<std::string>();
}

std::map<std::string, std::string> stringMapMember(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_object()) wrongType(name);
    std::map<std::string, std::string> map;
    for (const auto& [key, entry] : value.items()) {
        if (!entry.is_string()) wrongType(name);
        // The library iterates its default objects in key order, so each key belongs at the end
        // and the hint saves a search. A wrong hint would cost time, not correctness.
        map.emplace_hint(map.end(), key, entry.get<std::string>());
    }
    return map;
}

void appendMember(std::string& text, const char* name, const json& value) {
    // Expects text to start with the opening brace: a length of 1 means no member has been written
    // yet, so no comma is due.
    if (text.size() > 1) text.push_back(',');
    text.push_back('"');
    text += name;
    text += "\":";
    // The value is escaped here but the name above is not, so names must be plain literals. dump()
    // throws on a string that is not valid UTF-8.
    text += value.dump();
}

}  // namespace

SceneSnapshot SceneSnapshot::initial(std::string accountID, RestorationSection section) {
    SceneSnapshot snapshot;
    snapshot.accountID = std::move(accountID);
    snapshot.section = section;
    return snapshot;
}

std::string SceneSnapshot::encoded() const {
    // The JSON library would write these as null, which the next load refuses, losing the scene.
    if (!std::isfinite(photoColumns)) throw std::invalid_argument("the photo column count is not a finite number");
    if (mapRegion && !std::all_of(mapRegion->begin(), mapRegion->end(), [](double v) { return std::isfinite(v); })) {
        throw std::invalid_argument("the map region holds a number that is not finite");
    }
    // Made an array explicitly: a default json value is null, and an empty path would then be
    // written as null, which decode() refuses.
    json path = json::array();
    for (const CollectionRoute& route : collectionPath) path.push_back(route.toJson());

    std::string text = "{";
    appendMember(text, "version", version);
    appendMember(text, "accountID", accountID);
    appendMember(text, "section", toString(section));
    appendMember(text, "collectionPath", path);
    appendMember(text, "photoSort", photoSort);
    appendMember(text, "photoFilter", photoFilter);
    appendMember(text, "photoColumns", photoColumns);
    appendMember(text, "gridAnchors", gridAnchors);
    appendMember(text, "viewedItems", viewedItems);
    appendMember(text, "drafts", drafts);
    if (mapRegion) appendMember(text, "mapRegion", *mapRegion);
    text.push_back('}');
    return text;
}

SceneSnapshot SceneSnapshot::decode(std::span<const std::uint8_t> bytes) {
    // Malformed text throws the library's own parse_error, not std::invalid_argument, so callers
    // need to catch more than the latter.
    const json object = json::parse(bytes.begin(), bytes.end());
    if (!object.is_object()) throw std::invalid_argument("a snapshot is not a JSON object");

    SceneSnapshot snapshot;
    const json& version = member(object, "version");
    if (!version.is_number_integer()) wrongType("version");
    // Large positive integers are held as unsigned and would turn negative in the conversion
    // below: 9223372036854775808, one above the limit, is refused here.
    if (version.is_number_unsigned() && version.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        wrongType("version");
    }
    snapshot.version = version.get<std::int64_t>();

    snapshot.accountID = stringMember(object, "accountID");
    const auto section = restorationSectionFromString(stringMember(object, "section"));
    if (!section) throw std::invalid_argument("snapshot member \"section\" names no section");
    snapshot.section = *section;

    const json& path = member(object, "collectionPath");
    if (!path.is_array()) wrongType("collectionPath");
    snapshot.collectionPath.reserve(path.size());
    for (const json& route : path) snapshot.collectionPath.push_back(CollectionRoute::fromJson(route));

    snapshot.photoSort = stringMember(object, "photoSort");
    snapshot.photoFilter = stringMember(object, "photoFilter");
    const json& columns = member(object, "photoColumns");
    // Whole numbers are accepted too, so 3 reads as 3.0. The value is kept as stored;
    // clampedPhotoColumns() is a separate step.
    if (!columns.is_number()) wrongType("photoColumns");
    snapshot.photoColumns = columns.get<double>();

    snapshot.gridAnchors = stringMapMember(object, "gridAnchors");
    snapshot.viewedItems = stringMapMember(object, "viewedItems");
    snapshot.drafts = stringMapMember(object, "drafts");

    // An explicit null is treated like a missing member, leaving the region unset.
    if (const auto region = object.find("mapRegion"); region != object.end() && !region->is_null()) {
        if (!region->is_array()) wrongType("mapRegion");
        std::vector<double> numbers;
        numbers.reserve(region->size());
        for (const json& number : *region) {
            if (!number.is_number()) wrongType("mapRegion");
            numbers.push_back(number.get<double>());
        }
        snapshot.mapRegion = std::move(numbers);
    }
    return snapshot;
}

double SceneSnapshot::clampedPhotoColumns(double columns) {
    // Tested first because std::clamp would let NaN through unchanged. Infinity also gives the
    // default, not the maximum.
    if (!std::isfinite(columns)) return defaultPhotoColumns;
    return std::clamp(columns, minPhotoColumns, maxPhotoColumns);
}

}  // namespace kestrune
