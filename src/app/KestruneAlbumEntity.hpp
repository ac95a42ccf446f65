#pragma once

#include "app/KestruneAlbumType.hpp"
#include "platform/time/Date.hpp"

#include <optional>
#include <string>

namespace kestrune {

// One album of the signed-in account as it is offered outside the windows: a personal album or a
// shared space, named by its album identifier (KestruneAlbumKey).
struct KestruneAlbumEntity {
    std::string id;
    std::string name;
    // A personal album's creation time; none for a shared space.
    std::optional<Date> creationDate;
    KestruneAlbumType albumType = KestruneAlbumType::custom;
    bool isShared = false;

    // The row shown for it: the name over its kind.
    const std::string& title() const { return name; }
    std::string subtitle() const { return isShared ? "Shared Album" : "Personal Album"; }

    bool operator==(const KestruneAlbumEntity&) const = default;
};

}  // namespace kestrune
