/*
 * Decides the steps of an upload from plain values, without keeping state: where it goes, whether
 * the picker may open, what is handed over and how the import's end is told. The steps that wait
 * compare the session from before with the one now, so an answer for one account is not used for
 * another.
 */
#include "photos/IOSPhotosUploadRules.hpp"

#include "photos/PhotosAccessMessage.hpp"

namespace kestrune {

namespace {

bool sameSession(IOSPhotosUploadRules::Session earlier, IOSPhotosUploadRules::Session now) {
    // Says nothing of whether the earlier session was connected; opensPicker checks that itself.
    return now.connected && now.accountGeneration == earlier.accountGeneration;
}

}  // namespace

std::optional<ZorvaneLibraryUploadTarget> IOSPhotosUploadRules::destination(
    const std::optional<ZorvaneLibraryUploadTarget>& target,
    const std::optional<ZorvaneLibraryUploadTarget>& defaultTarget) {
    return target ? target : defaultTarget;
}

std::string IOSPhotosUploadRules::iconName(const std::optional<ZorvaneLibraryUploadTarget>& destination) {
    // No destination at all gets the same icon as one without a personal album.
    return destination && destination->personalAlbumID ? "person.crop.rectangle.stack" : "rectangle.stack";
}

std::string IOSPhotosUploadRules::destinationTitle(const std::optional<ZorvaneLibraryUploadTarget>& destination) {
    return destination ? destination->title : "Personal";
}

bool IOSPhotosUploadRules::continues(const std::optional<ZorvaneLibraryUploadTarget>& destination,
                                     bool preparingPicker) {
    return destination.has_value() && !preparingPicker;
}

bool IOSPhotosUploadRules::opensPicker(Session atContinue, Session now) {
    return atContinue.connected && sameSession(atContinue, now);
}

IOSPhotosUploadRules::HandOver IOSPhotosUploadRules::handOver(bool hasDestination, std::size_t identifierCount,
                                                              std::int64_t missingIdentifierCount,
                                                              PhotoLibraryAuthorizationStatus authorization) {
    // A missing destination comes before the access message, whatever was picked. With one, the
    // message is made even for zero identifiers, but the flag is then false.
    if (!hasDestination) return {noDestinationText, false};
    return {photosAccessMessage(missingIdentifierCount, authorization), identifierCount > 0};
}

IOSPhotosUploadRules::ImportEnd IOSPhotosUploadRules::importEnded(bool imported, Session atStart, Session now,
                                                                  const std::optional<std::string>& modelError) {
    // After a disconnect or a change of account the result stays the default one, for success and
    // failure alike. Otherwise the model's own error is preferred to the general text.
    if (!sameSession(atStart, now)) return {};
    if (imported) return {true, std::nullopt};
    return {false, modelError ? *modelError : std::string(importFailedText)};
}

}  // namespace kestrune
