#pragma once

#include <optional>
#include <string>

namespace kestrune {

// Which saved session value a client believes it owns, so that clients sharing the vault do not
// overwrite or delete each other's cookie.
struct ZorvaneShareCredentialOwnership {
    bool hasBaseline = false;
    // The value the client believes the vault holds; absent when it held nothing.
    std::optional<std::string> expected;

    // Whether `candidate` may be written over the vault's present `stored` value.
    bool matches(const std::optional<std::string>& stored, const std::string& candidate) const;

    bool operator==(const ZorvaneShareCredentialOwnership&) const = default;
};

}  // namespace kestrune
