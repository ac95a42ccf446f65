#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The two resources of an archive, always in this order.
enum class VessaResourceRole { photo, pairedVideo };

inline constexpr std::array<VessaResourceRole, 2> kAllVessaResourceRoles{VessaResourceRole::photo,
                                                                         VessaResourceRole::pairedVideo};

// "photo" or "pairedVideo": the stored value and the name that messages use.
std::string toRawValue(VessaResourceRole role);
// Exact spelling only; any other text (also another case) is nullopt.
std::optional<VessaResourceRole> vessaResourceRoleFromRawValue(std::string_view text);

}  // namespace kestrune
