/*
 * Reads the four required numbers of a face box through one local helper.
 */
#include "share-client/ZorvaneLibraryFaceBox.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvaneLibraryFaceBox ZorvaneLibraryFaceBox::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    // Takes the value and its path from the same key, so the two cannot drift apart across the
    // reads below.
    auto number = [&](std::string_view key) { return WireObject::doubleValue(object.requiredValue(key), object.pathOf(key)); };
    ZorvaneLibraryFaceBox box;
    box.x = number("x");
    box.y = number("y");
    box.width = number("width");
    box.height = number("height");
    return box;
}

}  // namespace kestrune
