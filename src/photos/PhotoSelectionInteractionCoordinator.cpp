/*
 * Turns touches, wheel steps and frame ticks into one running range and the scrolling that goes
 * with it. update and attach supply the configuration, probe and host; the recognizer then drives
 * the gesture through the sink methods. After moving the content, the wheel, second-finger and
 * frame paths call refreshRange, which hit-tests the stored owner point again and hands the
 * difference to the grid. The grid's callbacks may call back into this object, so state is set
 * before they run and read again afterwards. The frame clock runs for a range, a second finger or
 * inertia.
 */
#include "photos/PhotoSelectionInteractionCoordinator.hpp"

#include "photos/PhotoSelectionGridGeometry.hpp"
#include "photos/PhotoSelectionAutoScrollSpeed.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrune {

namespace {

// The most one frame advances motion, however late it comes.
constexpr double maximumFrameStep = 0.05;
// How far inside the viewport a clamped point lands.
constexpr double clampInset = 0.5;

}  // namespace

PhotoSelectionInteractionCoordinator::PhotoSelectionInteractionCoordinator(DelayedStepScheduler& scheduler,
                                                                                 PhotoSelectionFrameClock& clock)
    : scheduler_(scheduler), clock_(clock) {
    recognizer_.setSink(this);
}

void PhotoSelectionInteractionCoordinator::update(Configuration configuration,
                                                     std::weak_ptr<const PhotoSelectionLayoutProbe> probe) {
    const bool sameIDs = configuration_ && configuration_->orderedIDs == configuration.orderedIDs;
    // Spacing, the top band, the leading cells or new callbacks keep a gesture; a layout that
    // moves the items under the finger does not.
    const bool survives = sameIDs && configuration_->columns == configuration.columns &&
                          configuration_->cellWidth == configuration.cellWidth && configuration.enabled;
    if (!survives) {
        // Must run while configuration_ still holds the old value, so that the end goes to the
        // outgoing configuration's callback.
        endRange(true);
        recognizer_.setEnabled(false);
        resetMotion();
        stopDisplayLink();
    }
    configuration_ = std::move(configuration);
    probe_ = std::move(probe);
    // A new range object has no anchor, so it is built only when the ids differ, by which time any
    // running range has ended above.
    if (!sameIDs) range_ = PhotoRangeSelection(configuration_->orderedIDs);
    recognizer_.setEnabled(selectionEnabled());
}

void PhotoSelectionInteractionCoordinator::attach(std::weak_ptr<const PhotoSelectionLayoutProbe> probe,
                                                     std::weak_ptr<PhotoSelectionScrollHost> host) {
    const auto liveProbe = probe.lock();
    if (!liveProbe || !liveProbe->hasWindow()) {
        detach();
        return;
    }
    const auto liveHost = host.lock();
    // Attaching the same host again returns before detach, so a running gesture is not cut short.
    if (!liveHost || liveHost == host_.lock()) return;
    detach();
    probe_ = std::move(probe);
    host_ = std::move(host);
    recognizer_.setEnabled(selectionEnabled());
}

void PhotoSelectionInteractionCoordinator::detach() {
    endRange(true);
    recognizer_.setEnabled(false);
    resetMotion();
    stopDisplayLink();
    // The configuration stays, so a later attach can enable the recognizer without another update.
    host_.reset();
}

void PhotoSelectionInteractionCoordinator::cancelForResignActive() {
    stopEverything();
}

void PhotoSelectionInteractionCoordinator::stopEverything() {
    // With false the grid hears of the end before this returns, whereas update and detach leave it
    // to the scheduler.
    endRange(false);
    recognizer_.setEnabled(false);
    resetMotion();
    stopDisplayLink();
}

PhotoRect PhotoSelectionInteractionCoordinator::selectionViewport() const {
    const auto host = host_.lock();
    if (!host || !configuration_) return {};
    const PhotoRect bounds = host->windowBounds();
    // The larger value wins, not the sum: bounds from y 0, 800 high, with topExclusion 60,
    // topInset 90 and bottomInset 34, give a viewport at y 90 with height 676.
    const double top = std::max(configuration_->topExclusion, host->topInset());
    const double bottom = std::max(host->bottomInset(), 0.0);
    return {bounds.x, bounds.y + top, bounds.width, std::max(bounds.height - top - bottom, 0.0)};
}

std::optional<std::ptrdiff_t> PhotoSelectionInteractionCoordinator::itemIndex(PhotoPoint windowPoint,
                                                                                 bool clamped) const {
    const auto probe = probe_.lock();
    if (!configuration_ || !probe || !probe->hasWindow()) return std::nullopt;
    const PhotoRect viewport = selectionViewport();
    if (!(viewport.width > 0 && viewport.height > 0)) return std::nullopt;
    // The sides are not clamped: a finger beyond the left or right edge has no item, and
    // refreshRange then leaves the range as it was.
    if (!(viewport.minX() <= windowPoint.x && windowPoint.x < viewport.maxX())) return std::nullopt;
    PhotoPoint point = windowPoint;
    if (clamped) {
        // In a viewport from y 90 to 766, a finger at y 900 is tested at 765.5 and one at y 20 at
        // 90.5, so a drag past the edge still reaches the items shown there.
        point.y = std::min(std::max(point.y, viewport.minY() + clampInset), viewport.maxY() - clampInset);
    } else if (!(viewport.minY() <= point.y && point.y < viewport.maxY())) {
        return std::nullopt;
    }
    const PhotoSelectionGridGeometry grid{
        .columns = configuration_->columns,
        .cellWidth = configuration_->cellWidth,
        .spacing = configuration_->spacing,
        .itemCount = static_cast<std::ptrdiff_t>(configuration_->orderedIDs.size()),
        .width = probe->width(),
        .leadingPlaceholders = configuration_->leadingPlaceholders,
    };
    return grid.index(probe->fromWindow(point), clamped);
}

bool PhotoSelectionInteractionCoordinator::receivesTouch(PhotoPoint windowPoint) const {
    return configuration_ && configuration_->enabled && itemIndex(windowPoint, false).has_value();
}

bool PhotoSelectionInteractionCoordinator::beginRange(PhotoPoint origin, PhotoPoint current) {
    if (!configuration_ || !configuration_->enabled) return false;
    // The range is anchored where the finger came down, not where it is now.
    const auto position = itemIndex(origin, false);
    if (!position) return false;
    const std::set<std::string> selection = configuration_->selected ? configuration_->selected() : std::set<std::string>{};
    if (!range_.begin(configuration_->orderedIDs[static_cast<std::size_t>(*position)], selection)) return false;
    if (const auto host = host_.lock()) host->setOffset(host->offset());
    // An end still waiting to be reported belongs before this start.
    flushEndReports();
    // Set before the callback: if the grid answers with an update that ends the range, endRange
    // must find it active to report that end.
    rangeActive_ = true;
    ownerPoint_ = current;
    if (const auto changed = configuration_->onRangeActiveChanged) changed(true);
    refreshRange();
    // The grid may have answered the start or the first write with an update that ended it.
    if (!rangeActive_) return false;
    startDisplayLink();
    return true;
}

void PhotoSelectionInteractionCoordinator::refreshRange() {
    if (!rangeActive_ || !ownerPoint_ || !configuration_) return;
    const auto position = itemIndex(*ownerPoint_, true);
    if (!position) return;
    const PhotoRangeSelection::Change change = range_.extend(*position);
    if (change.empty()) return;
    // A copy: the write may hand us a new configuration before it returns.
    if (const auto apply = configuration_->applySelection) apply(change);
}

void PhotoSelectionInteractionCoordinator::endRange(bool notifyLater) {
    const bool wasActive = rangeActive_;
    // Cleared before the callback, so a nested endRange finds nothing active and cannot report the
    // same end twice.
    rangeActive_ = false;
    ownerPoint_.reset();
    range_.end();
    if (!wasActive || !configuration_) return;
    if (notifyLater) {
        reportEndLater(configuration_->onRangeActiveChanged);
    } else if (const auto changed = configuration_->onRangeActiveChanged) {
        changed(false);
    }
    // A second finger or remaining inertia still needs frames once the range is gone.
    if (!motion_.secondaryActive && std::abs(motion_.inertiaVelocity) < inertiaThreshold) stopDisplayLink();
}

void PhotoSelectionInteractionCoordinator::reportEndLater(std::function<void(bool)> callback) {
    // Only the first waiting report schedules a step; later ones join the queue and go out in the
    // same flush, in order.
    const bool first = pendingEndReports_.empty();
    pendingEndReports_.push_back(std::move(callback));
    if (first) endReportStep_ = scheduler_.schedule(std::chrono::milliseconds(0), [this] { flushEndReports(); });
}

void PhotoSelectionInteractionCoordinator::flushEndReports() {
    endReportStep_.cancel();
    // The queue is emptied before the reports run, so a callback that ends another range fills a
    // fresh queue and schedules its own step instead of changing the vector being looped over.
    const auto reports = std::move(pendingEndReports_);
    pendingEndReports_.clear();
    for (const auto& report : reports) {
        if (report) report(false);
    }
}

void PhotoSelectionInteractionCoordinator::resetMotion() {
    motion_.secondaryActive = false;
    motion_.secondaryY.reset();
    motion_.velocity = 0;
    motion_.inertiaVelocity = 0;
}

void PhotoSelectionInteractionCoordinator::startDisplayLink() {
    if (displayLinkRunning_) return;
    displayLinkRunning_ = true;
    // Forgets the previous run's time, so the idle gap does not count as elapsed on the first
    // frame.
    lastFrameTime_.reset();
    clock_.start();
}

void PhotoSelectionInteractionCoordinator::stopDisplayLink() {
    lastFrameTime_.reset();
    if (!displayLinkRunning_) return;
    displayLinkRunning_ = false;
    clock_.stop();
}

bool PhotoSelectionInteractionCoordinator::scroll(double distance) {
    const auto host = host_.lock();
    if (!host || !std::isfinite(distance)) return false;
    // With content 2000 high, a window height of 800 and insets of 90 and 34, offsets run from -90
    // to 1234. Content 300 high would give -466 as the upper limit, so it is raised to -90 and the
    // content stays put.
    const double lowest = -host->topInset();
    const double highest =
        std::max(host->contentHeight() - host->windowBounds().height + host->bottomInset(), lowest);
    const double offset = host->offset();
    const double target = std::min(std::max(offset + distance, lowest), highest);
    if (!(std::abs(target - offset) > offsetTolerance)) return false;
    host->setOffset(target);
    return true;
}

bool PhotoSelectionInteractionCoordinator::scrollByWheel(double distance) {
    // During a range the result is true even when the content is already at its limit.
    if (!rangeActive_) return false;
    scroll(distance);
    refreshRange();
    return true;
}

void PhotoSelectionInteractionCoordinator::beginSecondaryScroll(PhotoPoint windowPoint, double timestamp) {
    // A new second finger stops any running inertia, and its first move is measured from this
    // position and time.
    motion_.secondaryActive = true;
    motion_.secondaryY = windowPoint.y;
    motion_.timestamp = timestamp;
    motion_.velocity = 0;
    motion_.inertiaVelocity = 0;
    startDisplayLink();
}

void PhotoSelectionInteractionCoordinator::trackSecondaryScroll(double windowY, double timestamp) {
    double delta = 0;
    if (motion_.secondaryActive && motion_.secondaryY) {
        const double elapsed = timestamp - motion_.timestamp;
        // A finger moving up moves the content up: a positive offset change.
        delta = *motion_.secondaryY - windowY;
        // Samples with equal times still scroll but leave the velocity alone. With a velocity of
        // 400, moving 6 points in 0.01 s gives raw 600 and a new velocity of 390 + 140 = 530.
        if (elapsed > 0) {
            const double raw = std::clamp(delta / elapsed, -maximumSecondaryVelocity, maximumSecondaryVelocity);
            // After a pause the old velocity says nothing about this one.
            motion_.velocity = elapsed > inertiaWindow ? raw : 0.65 * raw + 0.35 * motion_.velocity;
        }
        motion_.secondaryY = windowY;
        motion_.timestamp = timestamp;
    }
    scroll(delta);
    refreshRange();
}

void PhotoSelectionInteractionCoordinator::endSecondaryScroll(double timestamp) {
    if (motion_.secondaryActive) {
        motion_.secondaryActive = false;
        motion_.secondaryY.reset();
        // Measured from the last sample: after one at 10.00 s, lifting at 10.05 keeps the velocity
        // and lifting at 10.20 drops it.
        motion_.inertiaVelocity = timestamp - motion_.timestamp < inertiaWindow ? motion_.velocity : 0;
        motion_.velocity = 0;
    }
    if (rangeActive_ || std::abs(motion_.inertiaVelocity) >= inertiaThreshold) {
        startDisplayLink();
    } else {
        stopDisplayLink();
    }
}

void PhotoSelectionInteractionCoordinator::advanceFrame(Frame frame) {
    const auto probe = probe_.lock();
    const auto host = host_.lock();
    if (!probe || !probe->hasWindow() || !configuration_ || !configuration_->enabled || !host) {
        stopEverything();
        return;
    }
    const double now = frame.targetTimestamp;
    // The first frame runs from its own timestamp to its target, later ones from target to target:
    // 1.000 to 1.016, then 1.016 to 1.033.
    const double previous = lastFrameTime_.value_or(frame.timestamp);
    lastFrameTime_ = now;
    const double elapsed = std::max(now - previous, 0.0);

    // While a second finger is down only it moves the content.
    if (!motion_.secondaryActive) {
        // After a stall of 0.3 s, edge scrolling at 720 points per second moves 36 points, not
        // 216.
        const double step = std::min(elapsed, maximumFrameStep);
        // Inertia and the edge speed exclude each other, even during a range.
        if (std::abs(motion_.inertiaVelocity) >= inertiaThreshold) {
            const double distance = motion_.advanceInertia(step, decelerationRate);
            // Content at its limit ends the inertia, which lets the edge speed take over on the
            // next frame.
            if (!scroll(distance)) motion_.inertiaVelocity = 0;
        } else {
            motion_.inertiaVelocity = 0;
            if (rangeActive_ && ownerPoint_) {
                // In a viewport ending at y 766 the 72-point band starts at 694; a finger at 730
                // is halfway in, giving 720 * 0.25 = 180 points per second.
                const double speed = photoSelectionAutoScrollSpeed(ownerPoint_->y, selectionViewport());
                if (speed != 0) scroll(step * speed);
            }
        }
    }
    // Needed even when the finger rests, because scrolling brings other items under it.
    refreshRange();
    // The range is checked only now, since the write in refreshRange may have led the grid to end
    // it.
    if (!rangeActive_ && !motion_.secondaryActive && std::abs(motion_.inertiaVelocity) < inertiaThreshold) {
        stopDisplayLink();
    }
}

}  // namespace kestrune
