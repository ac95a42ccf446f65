/*
 * Decides the steps of an upload from the values passed in and keeps no state of its own. The
 * resolved destination feeds the icon, the title and the check before the picker, while the
 * picker's answer and the import's end become plain results for the caller to act on. Two of the
 * checks compare the session a step began in with the present one, so a step from an earlier
 * account has no effect.
 */
#include "photos/PhotosUploadRules.hpp"

#include "photos/PhotosAccessMessage.hpp"

namespace kestrune {

namespace {

// Only the present connection is checked here, so opensPicker tests the earlier one itself.
bool sameSession(PhotosUploadRules::Session earlier, PhotosUploadRules::Session now) {
    return now.connected && now.accountGeneration == earlier.accountGeneration;
}

}  // namespace

std::optional<ZorvaneLibraryUploadTarget> PhotosUploadRules::destination(
    const std::optional<ZorvaneLibraryUploadTarget>& target,
    const std::optional<ZorvaneLibraryUploadTarget>& defaultTarget) {
    return target ? target : defaultTarget;
}

std::string PhotosUploadRules::iconName(const std::optional<ZorvaneLibraryUploadTarget>& destination) {
    return destination && destination->personalAlbumID ? "person.crop.rectangle.stack" : "rectangle.stack";
}

std::string PhotosUploadRules::destinationTitle(const std::optional<ZorvaneLibraryUploadTarget>& destination) {
    return destination ? destination->title : "Personal";
}

bool PhotosUploadRules::continues(const std::optional<ZorvaneLibraryUploadTarget>& destination,
                                     bool preparingPicker) {
    return destination.has_value() && !preparingPicker;
}

bool PhotosUploadRules::opensPicker(Session atContinue, Session now) {
    return atContinue.connected && sameSession(atContinue, now);
}

PhotosUploadRules::HandOver PhotosUploadRules::handOver(bool hasDestination, std::size_t identifierCount,
                                                              std::int64_t missingIdentifierCount,
                                                              PhotoLibraryAuthorizationStatus authorization) {
    if (!hasDestination) return {noDestinationText, false};
    // With 3 identifiers and 2 items lacking one, the message is asked for 2 and imports is still
    // true.
    return {photosAccessMessage(missingIdentifierCount, authorization), identifierCount > 0};
}

PhotosUploadRules::ImportEnd PhotosUploadRules::importEnded(bool imported, Session atStart, Session now,
                                                                  const std::optional<std::string>& modelError) {
    // Comes before the outcome: even a successful import reloads nothing once the session has
    // changed.
    if (!sameSession(atStart, now)) return {};
    if (imported) return {true, std::nullopt};
    return {false, modelError ? *modelError : std::string(importFailedText)};
}

}  // namespace kestrune
