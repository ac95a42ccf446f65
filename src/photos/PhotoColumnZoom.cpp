#include "photos/PhotoColumnZoom.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

double limitColumns(double value) {
    using M = PhotoGridMetrics;
    return value < M::maxColumns ? std::max(value, double(M::minColumns)) : double(M::maxColumns);
}

}  // namespace

int PhotoColumnZoom::settleTarget(double settledColumns, double finalScale) {
    // A scale that is no number leaves the columns where they were.
    const double scale = std::isnan(finalScale) ? 1 : finalScale;
    const double release = limitColumns(settledColumns / std::max(scale, PhotoGridMetrics::minPinchScale));
    return std::clamp(static_cast<int>(std::round(release)), PhotoGridMetrics::minColumns,
                      PhotoGridMetrics::maxColumns);
}

PhotoColumnZoom::PhotoColumnZoom(DelayedStepScheduler& scheduler, std::function<bool()> viewerPresenting)
    : scheduler_(scheduler), viewerPresenting_(std::move(viewerPresenting)) {}

void PhotoColumnZoom::setChangeCallback(std::function<void()> changed) { changed_ = std::move(changed); }

void PhotoColumnZoom::setScrollCallback(
    std::function<void(const std::string& itemID, std::chrono::milliseconds duration)> scroll) {
    scroll_ = std::move(scroll);
}

void PhotoColumnZoom::restoreColumns(double columns) {
    settledColumns_ = std::isfinite(columns) ? limitColumns(columns) : resetColumns;
    notify();
}

bool PhotoColumnZoom::acceptsPinch(bool selecting) const { return !selecting && !viewerPresenting_(); }

void PhotoColumnZoom::beginPinch() {
    if (!pinchInProgress_) {
        pinchInProgress_ = true;
        ++pinchGestureSerial_;
        // A pinch that starts while the last one still springs zooms from what the grid shows:
        // the pending count is committed now and its delayed completion lapses.
        if (settlingColumns_) {
            ++settleGeneration_;
            settledColumns_ = *settlingColumns_;
            settlingColumns_.reset();
            settlingSpring_.reset();
        }
    }
    suppressPhotoTap_ = true;
}

void PhotoColumnZoom::liveScaleChanged(double scale) {
    if (viewerPresenting_()) return;
    beginPinch();
    if (!std::isnan(scale)) pinchScale_ = scale;
    notify();
}

void PhotoColumnZoom::gestureEnded(double finalScale) {
    if (viewerPresenting_()) {
        // The viewer opened under the fingers: no settle, but the pinch still ends, or taps
        // would stay ignored until the next one.
        if (pinchInProgress_) {
            pinchInProgress_ = false;
            pinchScale_ = 1;
            scheduleTapsBack();
            notify();
        }
        return;
    }
    settle(settleTarget(settledColumns_, finalScale));
}

void PhotoColumnZoom::columnStep(int delta) {
    if (viewerPresenting_()) return;
    beginPinch();
    settle(std::clamp(static_cast<int>(std::round(settledColumns_)) + std::clamp(delta, -10, 10),
                      PhotoGridMetrics::minColumns, PhotoGridMetrics::maxColumns));
}

void PhotoColumnZoom::settle(int target) {
    const std::uint64_t generation = ++settleGeneration_;
    // The view springs from what it shows under the fingers to the whole count while the live
    // scale returns to 1.
    pinchScale_ = 1;
    settlingColumns_ = double(target);
    settlingSpring_ = pinchSpring;
    settleStep_ = scheduler_.schedule(settleDelay, [this, generation, target] {
        if (settleGeneration_ != generation) return;
        settledColumns_ = target;
        settlingColumns_.reset();
        settlingSpring_.reset();
        notify();
    });
    pinchInProgress_ = false;
    scheduleTapsBack();
    notify();
}

void PhotoColumnZoom::scheduleTapsBack() {
    const std::uint64_t serial = pinchGestureSerial_;
    tapsBackStep_ = scheduler_.schedule(tapsBackDelay, [this, serial] {
        if (pinchInProgress_ || pinchGestureSerial_ != serial) return;
        suppressPhotoTap_ = false;
        notify();
    });
}

void PhotoColumnZoom::reselect(std::optional<std::string> newestItemID) {
    if (viewerPresenting_()) return;
    const std::uint64_t generation = ++settleGeneration_;
    suppressPhotoTap_ = true;
    // The reset owns the taps from here: a pinch's taps-back still pending would bring them back
    // while the grid scrolls.
    tapsBackStep_.cancel();
    settlingColumns_ = resetColumns;
    settlingSpring_ = resetSpring;
    const bool scrolls = newestItemID.has_value();
    settleStep_ = scheduler_.schedule(resetDelay, [this, generation, scrolls] {
        if (settleGeneration_ != generation) return;
        settledColumns_ = resetColumns;
        settlingColumns_.reset();
        settlingSpring_.reset();
        // With a scroll to come, taps return only once it has run.
        if (!scrolls) suppressPhotoTap_ = false;
        notify();
    });
    if (scrolls) {
        // Two turns of the main loop let the grid lay out its new columns before it scrolls.
        resetScrollStep_ = scheduler_.schedule(std::chrono::milliseconds(0), [this, generation, id = *newestItemID] {
            resetTurn(generation, id, 1);
        });
    }
    notify();
}

void PhotoColumnZoom::resetTurn(std::uint64_t generation, std::string itemID, int turnsLeft) {
    if (settleGeneration_ != generation || viewerPresenting_()) return;
    if (turnsLeft > 0) {
        resetScrollStep_ = scheduler_.schedule(std::chrono::milliseconds(0), [this, generation, id = std::move(itemID), turnsLeft] {
            resetTurn(generation, id, turnsLeft - 1);
        });
        return;
    }
    if (scroll_) scroll_(itemID, resetScrollDuration);
    resetTapsBackStep_ = scheduler_.schedule(resetScrollDuration, [this, generation] {
        if (settleGeneration_ != generation) return;
        suppressPhotoTap_ = false;
        notify();
    });
}

void PhotoColumnZoom::viewerReturnStarted() {
    ++settleGeneration_;
    ++pinchGestureSerial_;
    // The steps that would have committed the count and given taps back lapse with the counters,
    // so the return does both itself: otherwise the grid would keep an uncommitted count and
    // ignore every click until the next pinch.
    if (settlingColumns_) settledColumns_ = *settlingColumns_;
    settlingColumns_.reset();
    settlingSpring_.reset();
    if (!pinchInProgress_) suppressPhotoTap_ = false;
    settleStep_.cancel();
    tapsBackStep_.cancel();
    resetScrollStep_.cancel();
    resetTapsBackStep_.cancel();
    notify();
}

PhotoGridMetrics PhotoColumnZoom::metrics(double width, std::size_t itemCount) const {
    return PhotoGridMetrics::forDisplayValue(
        PhotoGridMetrics::displayValue(settledColumns_, settlingColumns_, pinchScale_), width, itemCount);
}

void PhotoColumnZoom::notify() {
    if (changed_) changed_();
}

}  // namespace kestrune
