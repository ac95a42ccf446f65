#pragma once

#include "share-client/ZorvaneLibraryPerson.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The answer of GET /api/library/people: the recognition state and the people found.
struct ZorvaneLibraryPeopleResponse {
    bool enabled = false;
    std::optional<std::string> mode;
    std::vector<ZorvaneLibraryPerson> people;

    // Throws WireDecodingError.
    static ZorvaneLibraryPeopleResponse fromJson(const nlohmann::json& value, const std::string& path);
};

}  // namespace kestrune
