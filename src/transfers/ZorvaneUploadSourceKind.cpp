/*
 * Converts source kinds to the words stored in the state file and back.
 */
#include "transfers/ZorvaneUploadSourceKind.hpp"

namespace kestrune {

std::string_view toString(ZorvaneUploadSourceKind kind) {
    switch (kind) {
        case ZorvaneUploadSourceKind::photoAsset:
            return "photoAsset";
        case ZorvaneUploadSourceKind::securityScoped:
            return "securityScoped";
        case ZorvaneUploadSourceKind::fileURL:
            return "fileURL";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "fileURL";
}

std::optional<ZorvaneUploadSourceKind> zorvaneUploadSourceKindFromString(std::string_view text) {
    // Searching through toString keeps one spelling for both directions.
    for (ZorvaneUploadSourceKind kind : allZorvaneUploadSourceKinds) {
        if (toString(kind) == text) return kind;
    }
    return std::nullopt;
}

}  // namespace kestrune
