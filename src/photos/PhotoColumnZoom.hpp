#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "photos/PhotoGridMetrics.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrune {

// The Photos grid's column count as the user zooms it. A pinch (or Ctrl+wheel) moves the columns
// continuously; when it ends the grid springs to the nearest whole count, which is committed
// 0.2 s later. Selecting the shown tab again springs back to 5 columns and scrolls to the newest
// item. Taps stay ignored around both, so their end never opens an item. Delayed steps carry the
// generation or serial they were made under and do nothing once a newer one exists.
class PhotoColumnZoom {
public:
    static constexpr double resetColumns = 5;
    static constexpr std::chrono::milliseconds settleDelay{200};
    static constexpr std::chrono::milliseconds tapsBackDelay{280};
    static constexpr std::chrono::milliseconds resetDelay{280};
    static constexpr std::chrono::milliseconds resetScrollDuration{420};

    // How the view animates `settlingColumns()` to its latest value.
    struct Spring {
        double response = 0;  // seconds
        double dampingFraction = 0.85;
        bool operator==(const Spring&) const = default;
    };
    static constexpr Spring pinchSpring{0.18, 0.85};
    static constexpr Spring resetSpring{0.28, 0.85};

    // The whole count a pinch released at `finalScale` from `settledColumns` springs to: the
    // nearest to the value shown at release, halves rounding up.
    static int settleTarget(double settledColumns, double finalScale);

    // `viewerPresenting` tells whether the viewer shows an item opened from this grid.
    PhotoColumnZoom(DelayedStepScheduler& scheduler, std::function<bool()> viewerPresenting);
    PhotoColumnZoom(const PhotoColumnZoom&) = delete;
    PhotoColumnZoom& operator=(const PhotoColumnZoom&) = delete;

    // Called after every change of the state below.
    void setChangeCallback(std::function<void()> changed);
    // Asked to scroll the grid to `itemID`, bottom anchored, easing in and out over `duration`.
    void setScrollCallback(std::function<void(const std::string& itemID, std::chrono::milliseconds duration)> scroll);

    // The committed count as the window last kept it; a value that is no count gives 5.
    void restoreColumns(double columns);

    // Pinching takes part only outside selection mode and while the viewer shows nothing of
    // this grid.
    bool acceptsPinch(bool selecting) const;
    void liveScaleChanged(double scale);
    void gestureEnded(double finalScale);
    // One column more (positive) or fewer, settled as a pinch's end is.
    void columnStep(int delta);
    // The shown tab was selected again; `newestItemID` is the grid's last item, if any.
    void reselect(std::optional<std::string> newestItemID);
    // The viewer opened from this grid starts returning: pending settles, scrolls and taps-back
    // lapse; the count shown is committed and taps come back at once.
    void viewerReturnStarted();

    PhotoGridMetrics metrics(double width, std::size_t itemCount) const;
    bool ignoresTaps() const { return suppressPhotoTap_ || pinchInProgress_; }

    double settledColumns() const { return settledColumns_; }
    std::optional<double> settlingColumns() const { return settlingColumns_; }
    // The animation towards the current settling value; none means the view jumps.
    std::optional<Spring> settlingSpring() const { return settlingSpring_; }
    double pinchScale() const { return pinchScale_; }
    bool pinchInProgress() const { return pinchInProgress_; }
    bool suppressPhotoTap() const { return suppressPhotoTap_; }
    std::uint64_t settleGeneration() const { return settleGeneration_; }
    std::uint64_t pinchGestureSerial() const { return pinchGestureSerial_; }

private:
    void beginPinch();
    void settle(int target);
    void scheduleTapsBack();
    void resetTurn(std::uint64_t generation, std::string itemID, int turnsLeft);
    void notify();

    DelayedStepScheduler& scheduler_;
    std::function<bool()> viewerPresenting_;
    std::function<void()> changed_;
    std::function<void(const std::string&, std::chrono::milliseconds)> scroll_;

    double settledColumns_ = resetColumns;
    std::optional<double> settlingColumns_;
    std::optional<Spring> settlingSpring_;
    std::uint64_t settleGeneration_ = 0;
    double pinchScale_ = 1;
    bool pinchInProgress_ = false;
    bool suppressPhotoTap_ = false;
    std::uint64_t pinchGestureSerial_ = 0;

    // Last: their steps call back into this object, so they are voided before anything else goes.
    DelayedStep settleStep_;
    DelayedStep tapsBackStep_;
    DelayedStep resetScrollStep_;
    DelayedStep resetTapsBackStep_;
};

}  // namespace kestrune
