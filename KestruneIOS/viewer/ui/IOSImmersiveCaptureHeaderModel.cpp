/*
 * Keeps the header's title and subtitle for the shown item and refines them with results that
 * arrive later. show() gives the item to the state, then starts a place lookup or an embedded
 * metadata read if the state's key for it has changed. Each has its own runner, and a result goes
 * back to the state with the key it was started for. Both results, like show() itself, end in
 * updateTexts().
 */
#include "viewer/ui/IOSImmersiveCaptureHeaderModel.hpp"

#include "platform/time/Date.hpp"
#include "viewer/IOSImmersiveCaptureHeaderState.hpp"
#include "viewer/IOSImmersiveCaptureMetadata.hpp"
#include "viewer/IOSImmersiveReverseGeocoder.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace kestrune {

namespace {

// The header's date can wait for everything the user is looking at.
void lowerThisThreadsPriority() {
    // On Linux a thread has a nice value of its own; failing to lower it changes nothing else.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}  // namespace

// Holds the state and the two replaceable dependencies. Until they are set, the clock is the real
// one and the geocoder finds no place.
struct IOSImmersiveCaptureHeaderModel::Parts {
    IOSImmersiveCaptureHeaderState state;
    std::function<Date()> now = &Date::now;
    std::shared_ptr<IOSImmersiveReverseGeocoder> geocoder = std::make_shared<IOSImmersiveNoReverseGeocoder>();
};

IOSImmersiveCaptureHeaderModel::IOSImmersiveCaptureHeaderModel(QObject* parent)
    : QObject(parent), parts_(std::make_unique<Parts>()) {}

const IOSImmersiveCaptureHeaderState& IOSImmersiveCaptureHeaderModel::state() const { return parts_->state; }

// Defined here, where Parts is complete, because the unique_ptr must be able to delete it.
IOSImmersiveCaptureHeaderModel::~IOSImmersiveCaptureHeaderModel() = default;

void IOSImmersiveCaptureHeaderModel::setNow(std::function<Date()> now) {
    parts_->now = std::move(now);
    updateTexts();
}

// Starts no lookup: the new geocoder serves the next one, while a running one keeps its own shared
// pointer to the old geocoder.
void IOSImmersiveCaptureHeaderModel::setGeocoder(std::shared_ptr<IOSImmersiveReverseGeocoder> geocoder) {
    parts_->geocoder = std::move(geocoder);
}

void IOSImmersiveCaptureHeaderModel::show(const ZorvaneShareItem& item,
                                          const std::optional<std::filesystem::path>& localURL,
                                          const std::optional<std::filesystem::path>& vessaPhotoURL) {
    parts_->state.show(item, localURL, vessaPhotoURL);
    // The keys are read after the state has taken the new item. Showing an item again with
    // unchanged keys starts no second lookup or read.
    if (parts_->state.placeLookupKey() != placeKey_) startPlaceLookup();
    if (parts_->state.embeddedMetadataKey() != embeddedKey_) startEmbeddedRead();
    updateTexts();
}

void IOSImmersiveCaptureHeaderModel::startPlaceLookup() {
    const std::string key = parts_->state.placeLookupKey();
    // Remembered before the lookup runs, so a failed one is not repeated on each show() but only
    // after the key has changed.
    placeKey_ = key;
    if (!parts_->state.hasCoordinates()) {
        // Without coordinates an earlier lookup is dropped, and the state gets an empty list for
        // this key, the same as when a lookup finds nothing.
        placeRunner_.abandon();
        parts_->state.applyPlacemarks(key, {});
        return;
    }
    const double latitude = *parts_->state.item().latitude;
    const double longitude = *parts_->state.item().longitude;
    OperationRunner::Handlers<std::vector<IOSImmersivePlacemark>> handlers;
    handlers.succeeded = [this, key](std::vector<IOSImmersivePlacemark> placemarks) {
        parts_->state.applyPlacemarks(key, placemarks);
        updateTexts();
    };
    // A failed lookup is never shown.
    handlers.failed = [](std::exception_ptr) {};
    placeRunner_.start<std::vector<IOSImmersivePlacemark>>(
        [geocoder = parts_->geocoder, latitude, longitude](OperationScope&) { return geocoder->placemarks(latitude, longitude); },
        std::move(handlers));
}

void IOSImmersiveCaptureHeaderModel::startEmbeddedRead() {
    const std::string key = parts_->state.embeddedMetadataKey();
    embeddedKey_ = key;
    const auto file = parts_->state.embeddedMetadataFile();
    if (!file) {
        embeddedRunner_.abandon();
        return;
    }
    ++embeddedReads_;
    OperationRunner::Handlers<IOSImmersiveCaptureMetadataResult> handlers;
    handlers.succeeded = [this, key](IOSImmersiveCaptureMetadataResult result) {
        parts_->state.applyEmbeddedMetadata(key, result);
        updateTexts();
    };
    handlers.failed = [](std::exception_ptr) {};
    embeddedRunner_.start<IOSImmersiveCaptureMetadataResult>(
        [file = *file, zone = parts_->state.item().captureTimezone](OperationScope&) {
            // Called inside the operation because it acts on whichever thread runs it.
            lowerThisThreadsPriority();
            return readEmbeddedCaptureMetadata(file, zone);
        },
        std::move(handlers));
}

void IOSImmersiveCaptureHeaderModel::updateTexts() {
    const Date now = parts_->now();
    QString title = QString::fromStdString(parts_->state.titleText(now));
    QString subtitle = QString::fromStdString(parts_->state.subtitleText(now));
    // Most calls change nothing visible, so equal texts end here without a signal.
    if (title == title_ && subtitle == subtitle_) return;
    title_ = std::move(title);
    subtitle_ = std::move(subtitle);
    Q_EMIT textsChanged();
}

}  // namespace kestrune
