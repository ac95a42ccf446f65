/*
 * Converts roles to and from their stored text; both functions must agree on the two spellings.
 */
#include "archive/VessaResourceRole.hpp"

namespace kestrune {

std::string toRawValue(VessaResourceRole role) {
    // A third role would come out as "pairedVideo" here.
    return role == VessaResourceRole::photo ? "photo" : "pairedVideo";
}

std::optional<VessaResourceRole> vessaResourceRoleFromRawValue(std::string_view text) {
    if (text == "photo") return VessaResourceRole::photo;
    if (text == "pairedVideo") return VessaResourceRole::pairedVideo;
    return std::nullopt;
}

}  // namespace kestrune
