#pragma once

#include "livephoto/PhotoLibraryAuthorization.hpp"
#include "share-client/ZorvaneLibraryUploadTarget.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// The decisions of an upload from the photo library into the signed-in library: where the items
// go, when the picker may open after the destination sheet, and what the tab says afterwards.
struct PhotosUploadRules {
    // The most items one pick hands over.
    static constexpr int pickerLimit = 200;
    // Lets the destination sheet leave before the picker comes.
    static constexpr std::chrono::milliseconds pickerPause{150};
    static constexpr const char* noDestinationText = "No upload destination is available.";
    static constexpr const char* importFailedText = "The selected media could not be uploaded.";

    // The session a step was started for.
    struct Session {
        bool connected = false;
        std::uint64_t accountGeneration = 0;
    };

    // What the picker's answer leads to.
    struct HandOver {
        std::optional<std::string> error;
        bool imports = false;

        bool operator==(const HandOver&) const = default;
    };

    // What the end of an import leads to.
    struct ImportEnd {
        bool reloads = false;
        std::optional<std::string> error;

        bool operator==(const ImportEnd&) const = default;
    };

    // The chosen target, else the default one; none when neither is there.
    static std::optional<ZorvaneLibraryUploadTarget> destination(
        const std::optional<ZorvaneLibraryUploadTarget>& target,
        const std::optional<ZorvaneLibraryUploadTarget>& defaultTarget);

    // The symbol of a destination: a personal album's, or a space's (also for none).
    static std::string iconName(const std::optional<ZorvaneLibraryUploadTarget>& destination);
    // The destination's name, "Personal" for none.
    static std::string destinationTitle(const std::optional<ZorvaneLibraryUploadTarget>& destination);

    // "Choose Photos" goes on only with a destination and when no picker is on its way.
    static bool continues(const std::optional<ZorvaneLibraryUploadTarget>& destination, bool preparingPicker);

    // After the pause the picker opens only for the session that asked for it: a sign-out or
    // another account meanwhile leaves it closed.
    static bool opensPicker(Session atContinue, Session now);

    // The picker answered with `identifierCount` identifiers and `missingIdentifierCount` items
    // that had none; the items with identifiers are imported even when some had none.
    static HandOver handOver(bool hasDestination, std::size_t identifierCount, std::int64_t missingIdentifierCount,
                             PhotoLibraryAuthorizationStatus authorization);

    // The import started for `atStart` ended. A success reloads; a failure shows the model's text
    // or the fallback, but only while that session is still the one signed in: a sign-out or a
    // new account is not an upload that failed.
    static ImportEnd importEnded(bool imported, Session atStart, Session now,
                                 const std::optional<std::string>& modelError);
};

}  // namespace kestrune
