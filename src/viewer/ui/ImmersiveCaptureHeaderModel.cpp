/*
 * Turns the item on screen into two header texts, part of which arrives later from background
 * work. show() hands the item to the state, starts a place lookup or a file read when its key
 * differs from the one last started, and then rebuilds the texts. Answers come back through the
 * succeeded handlers, which store them in the state under the key they were started with and
 * rebuild the texts again. Workers get copies of what they need and do not touch the model.
 */
#include "viewer/ui/ImmersiveCaptureHeaderModel.hpp"

#include "platform/time/Date.hpp"
#include "viewer/ImmersiveCaptureHeaderState.hpp"
#include "viewer/ImmersiveCaptureMetadata.hpp"
#include "viewer/ImmersiveReverseGeocoder.hpp"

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

struct ImmersiveCaptureHeaderModel::Parts {
    ImmersiveCaptureHeaderState state;
    std::function<Date()> now = &Date::now;
    // startPlaceLookup() calls through this pointer unchecked, so it must not be null.
    std::shared_ptr<ImmersiveReverseGeocoder> geocoder = std::make_shared<ImmersiveNoReverseGeocoder>();
};

ImmersiveCaptureHeaderModel::ImmersiveCaptureHeaderModel(QObject* parent)
    : QObject(parent), parts_(std::make_unique<Parts>()) {}

const ImmersiveCaptureHeaderState& ImmersiveCaptureHeaderModel::state() const { return parts_->state; }

// Defined here because destroying parts_ needs the complete Parts, which the header only declares.
ImmersiveCaptureHeaderModel::~ImmersiveCaptureHeaderModel() = default;

void ImmersiveCaptureHeaderModel::setNow(std::function<Date()> now) {
    // Must be callable: updateTexts() calls it at once.
    parts_->now = std::move(now);
    updateTexts();
}

void ImmersiveCaptureHeaderModel::setGeocoder(std::shared_ptr<ImmersiveReverseGeocoder> geocoder) {
    // Used from the next lookup on. placeKey_ is left alone, so the place already shown is not
    // looked up again.
    parts_->geocoder = std::move(geocoder);
}

void ImmersiveCaptureHeaderModel::show(const ZorvaneShareItem& item,
                                          const std::optional<std::filesystem::path>& localURL,
                                          const std::optional<std::filesystem::path>& vessaPhotoURL) {
    parts_->state.show(item, localURL, vessaPhotoURL);
    // Both keys start out empty, so the first show() runs both steps.
    if (parts_->state.placeLookupKey() != placeKey_) startPlaceLookup();
    if (parts_->state.embeddedMetadataKey() != embeddedKey_) startEmbeddedRead();
    updateTexts();
}

void ImmersiveCaptureHeaderModel::startPlaceLookup() {
    const std::string key = parts_->state.placeLookupKey();
    placeKey_ = key;
    if (!parts_->state.hasCoordinates()) {
        placeRunner_.abandon();
        // Stored as an empty answer for this key; show() rebuilds the texts afterwards.
        parts_->state.applyPlacemarks(key, {});
        return;
    }
    const double latitude = *parts_->state.item().latitude;
    const double longitude = *parts_->state.item().longitude;
    OperationRunner::Handlers<std::vector<ImmersivePlacemark>> handlers;
    handlers.succeeded = [this, key](std::vector<ImmersivePlacemark> placemarks) {
        parts_->state.applyPlacemarks(key, placemarks);
        updateTexts();
    };
    // A failed lookup is never shown.
    handlers.failed = [](std::exception_ptr) {};
    placeRunner_.start<std::vector<ImmersivePlacemark>>(
        [geocoder = parts_->geocoder, latitude, longitude](OperationScope&) { return geocoder->placemarks(latitude, longitude); },
        std::move(handlers));
}

void ImmersiveCaptureHeaderModel::startEmbeddedRead() {
    const std::string key = parts_->state.embeddedMetadataKey();
    embeddedKey_ = key;
    const auto file = parts_->state.embeddedMetadataFile();
    if (!file) {
        embeddedRunner_.abandon();
        return;
    }
    ++embeddedReads_;
    OperationRunner::Handlers<ImmersiveCaptureMetadataResult> handlers;
    handlers.succeeded = [this, key](ImmersiveCaptureMetadataResult result) {
        parts_->state.applyEmbeddedMetadata(key, result);
        updateTexts();
    };
    // The key stays recorded after a failure, so the same file is not tried again until the key
    // changes.
    handlers.failed = [](std::exception_ptr) {};
    embeddedRunner_.start<ImmersiveCaptureMetadataResult>(
        [file = *file, zone = parts_->state.item().captureTimezone](OperationScope&) {
            // Has to run inside the operation: gettid() names the calling thread, and that must be
            // the worker.
            lowerThisThreadsPriority();
            return readEmbeddedCaptureMetadata(file, zone);
        },
        std::move(handlers));
}

void ImmersiveCaptureHeaderModel::updateTexts() {
    // One reading of the clock serves both lines, so they cannot disagree about the day around
    // midnight.
    const Date now = parts_->now();
    QString title = QString::fromStdString(parts_->state.titleText(now));
    QString subtitle = QString::fromStdString(parts_->state.subtitleText(now));
    if (title == title_ && subtitle == subtitle_) return;
    title_ = std::move(title);
    subtitle_ = std::move(subtitle);
    Q_EMIT textsChanged();
}

}  // namespace kestrune

#include "moc_ImmersiveCaptureHeaderModel.cpp"
