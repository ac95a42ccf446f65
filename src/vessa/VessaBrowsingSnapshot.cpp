/*
 * Turns one scene's browsing state into a JSON object and back. Reading is all or nothing:
 * fromJson hands the parsed object to small readers, one for each kind of value, and the first
 * that returns false gives up the whole record. A snapshot that comes back therefore had its
 * version and both flags set from the input, not from the defaults.
 */
#include "vessa/VessaBrowsingSnapshot.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace kestrune {

using json = nlohmann::json;

namespace {

// Absent and null are both "no name"; anything but text is a decoding failure.
bool readName(const json& object, const char* key, std::optional<std::string>& into) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    into = found->get<std::string>();
    return true;
}

// Unlike a name, a flag has no empty form: a missing key, null or the number 1 returns false and
// leaves `into` as it was.
bool readFlag(const json& object, const char* key, bool& into) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) return false;
    into = found->get<bool>();
    return true;
}

// An integer, also when written with a fraction of zero (1.0), as other encoders may write it.
bool readVersion(const json& object, std::int64_t& into) {
    const auto found = object.find("version");
    if (found == object.end()) return false;
    if (found->is_number_integer()) {
        // The cast to a signed value would change anything larger: 9223372036854775808 would come
        // out negative, so it fails here instead.
        if (found->is_number_unsigned() &&
            found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        into = found->get<std::int64_t>();
        return true;
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // Up to 9.0e15 a double holds whole numbers exactly and the cast cannot overflow. 1.0
        // passes as 1, while 1.5 fails because trunc gives 1.
        if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > 9.0e15) return false;
        into = static_cast<std::int64_t>(value);
        return true;
    }
    return false;
}

}  // namespace

std::string VessaBrowsingSnapshot::toJson() const {
    json object = json::object();
    object["version"] = version;
    if (selectedAssetID) object["selectedAssetID"] = *selectedAssetID;
    if (importedArchive) object["importedArchive"] = *importedArchive;
    if (exportedArchive) object["exportedArchive"] = *exportedArchive;
    object["viewerPresented"] = viewerPresented;
    object["viewerPlaying"] = viewerPlaying;
    return object.dump();
}

std::optional<VessaBrowsingSnapshot> VessaBrowsingSnapshot::fromJson(std::span<const std::uint8_t> bytes) {
    // With exceptions turned off by the last argument, malformed or empty input gives a discarded
    // value, which the next line turns into nothing.
    const json object = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    VessaBrowsingSnapshot snapshot;
    if (!readVersion(object, snapshot.version) || !readName(object, "selectedAssetID", snapshot.selectedAssetID) ||
        !readName(object, "importedArchive", snapshot.importedArchive) ||
        !readName(object, "exportedArchive", snapshot.exportedArchive) ||
        !readFlag(object, "viewerPresented", snapshot.viewerPresented) ||
        !readFlag(object, "viewerPlaying", snapshot.viewerPlaying)) {
        return std::nullopt;
    }
    return snapshot;
}

}  // namespace kestrune
