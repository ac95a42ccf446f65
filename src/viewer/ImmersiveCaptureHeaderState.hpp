#pragma once

#include "platform/time/Date.hpp"
#include "platform/time/DateTextFormatter.hpp"
#include "platform/time/TimeZone.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ImmersiveCaptureMetadata.hpp"
#include "viewer/ImmersiveReverseGeocoder.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The capture header's state and texts: where and when the item on screen was captured, in the
// capture's zone whenever that is known. The place and the embedded date arrive later from keyed
// loads; the texts follow whatever is known at the moment.
class ImmersiveCaptureHeaderState {
public:
    ImmersiveCaptureHeaderState() = default;
    ImmersiveCaptureHeaderState(ZorvaneShareItem item, std::optional<std::filesystem::path> localURL,
                                   std::optional<std::filesystem::path> vessaPhotoURL);

    // The header stays while the viewer pages; a new item id empties the place, its zone and the
    // embedded date and zone, so nothing of the previous item outranks this one's record.
    void show(ZorvaneShareItem item, std::optional<std::filesystem::path> localURL,
              std::optional<std::filesystem::path> vessaPhotoURL);

    const ZorvaneShareItem& item() const { return item_; }
    const std::optional<std::string>& placeName() const { return placeName_; }
    const std::optional<TimeZone>& resolvedTimeZone() const { return resolvedTimeZone_; }
    const std::optional<Date>& embeddedCaptureDate() const { return embeddedCaptureDate_; }
    const std::optional<TimeZone>& embeddedCaptureTimeZone() const { return embeddedCaptureTimeZone_; }

    // --- Keyed loads ---

    // The item id and both coordinates (999 for a missing one).
    std::string placeLookupKey() const;
    // The item id and the paths of both files (empty when absent).
    std::string embeddedMetadataKey() const;
    bool hasCoordinates() const { return item_.latitude && item_.longitude; }
    // The file whose embedded date counts: an archive's staged photo, an image's original;
    // nothing for other items or while that file is absent.
    std::optional<std::filesystem::path> embeddedMetadataFile() const;

    // The lookup's answer for `key`; ignored when the key is no longer current. Without
    // coordinates both place values are emptied; an empty answer changes nothing.
    void applyPlacemarks(const std::string& key, const std::vector<ImmersivePlacemark>& placemarks);
    // The embedded read's answer for `key`; ignored when outdated. Only values it has are set.
    void applyEmbeddedMetadata(const std::string& key, const ImmersiveCaptureMetadataResult& result);

    // --- Texts ---

    std::optional<Date> captureDate() const;
    TimeZone displayTimeZone() const;
    // "Today", "Yesterday" or the weekday, in the display zone relative to `now`; empty without a date.
    std::string dayText(Date now) const;
    std::string timeText() const;
    std::string titleText(Date now) const;
    std::string subtitleText(Date now) const;

private:
    ZorvaneShareItem item_;
    std::optional<std::filesystem::path> localURL_;
    std::optional<std::filesystem::path> vessaPhotoURL_;
    std::optional<std::string> placeName_;
    std::optional<TimeZone> resolvedTimeZone_;
    std::optional<Date> embeddedCaptureDate_;
    std::optional<TimeZone> embeddedCaptureTimeZone_;
};

// The header's shared formatters, one per locale and zone: the weekday ("EEEE") and the short
// time. Made on first use, kept until resetCaptureFormatterCaches; a new default locale is a new
// key, so it gets new formatters without a reset. Main thread only.
std::shared_ptr<const DateTextFormatter> weekdayFormatter(const TimeZone& zone);
std::shared_ptr<const DateTextFormatter> timeFormatter(const TimeZone& zone);
void resetCaptureFormatterCaches();

}  // namespace kestrune
