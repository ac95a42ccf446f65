#pragma once

#include "platform/time/Date.hpp"

#include <optional>
#include <string>

namespace kestrune {

// The Live Photo a window shows, as it is offered outside the windows: the photo library's local
// identifier, the photo's display name and its creation date.
struct KestruneLivePhotoEntity {
    std::string id;
    std::string name;
    std::optional<Date> creationDate;

    const std::string& title() const { return name; }
    static std::string subtitle() { return "Live Photo"; }

    bool operator==(const KestruneLivePhotoEntity&) const = default;
};

}  // namespace kestrune
