#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kestrune {

// Where a face is on a person's cover image, as fractions of the image's width and height.
struct ZorvaneLibraryFaceBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Every key is required. Throws WireDecodingError.
    static ZorvaneLibraryFaceBox fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvaneLibraryFaceBox&) const = default;
};

}  // namespace kestrune
