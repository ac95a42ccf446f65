#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "photos/PhotoRangeSelection.hpp"
#include "photos/PhotoSelectionFrameClock.hpp"
#include "photos/PhotoSelectionInteractionConfiguration.hpp"
#include "photos/PhotoSelectionLayoutProbe.hpp"
#include "photos/PhotoSelectionMotion.hpp"
#include "photos/PhotoSelectionRecognizer.hpp"
#include "photos/PhotoSelectionRecognizerSink.hpp"
#include "photos/PhotoSelectionScrollHost.hpp"
#include "photos/PhotoPoint.hpp"
#include "photos/PhotoRect.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

// Drag-to-select over one grid: maps window points to items through the probe, runs the range
// selection and hands each change to the grid's selection, and scrolls the host by itself near
// its edges, by a second finger or wheel during a range, and by the inertia a second finger
// leaves. It owns the recognizer that feeds it touches. Main thread only.
//
// The probe and the host are held weakly: whoever shows the grid owns them, and a frame that
// finds either gone (or the grid out of selection mode) tears the gesture down.
class PhotoSelectionInteractionCoordinator final : public PhotoSelectionRecognizerSink {
public:
    using Configuration = PhotoSelectionInteractionConfiguration;

    // Content velocity kept per millisecond of inertia.
    static constexpr double decelerationRate = 0.998;
    // Below this speed (points per second) inertia has stopped.
    static constexpr double inertiaThreshold = 5;
    // A second finger that rests this long (seconds) before lifting leaves no inertia.
    static constexpr double inertiaWindow = 0.12;
    static constexpr double maximumSecondaryVelocity = 6000;
    // The smallest offset change worth writing.
    static constexpr double offsetTolerance = 0.001;

    // The times of one frame, seconds on the frame clock: when the last one was shown and when
    // this one will be.
    struct Frame {
        double timestamp = 0;
        double targetTimestamp = 0;
    };

    PhotoSelectionInteractionCoordinator(DelayedStepScheduler& scheduler, PhotoSelectionFrameClock& clock);
    PhotoSelectionInteractionCoordinator(const PhotoSelectionInteractionCoordinator&) = delete;
    PhotoSelectionInteractionCoordinator& operator=(const PhotoSelectionInteractionCoordinator&) = delete;

    // A new configuration from the grid. A running range survives only an unchanged item list,
    // column count and cell width in selection mode; otherwise it ends, and the grid hears so on
    // the next turn of the main loop, not during the update.
    void update(Configuration configuration, std::weak_ptr<const PhotoSelectionLayoutProbe> probe);
    // The probe is in `host` (found by the caller). A probe out of its window detaches; no host
    // leaves any attachment as it is; the host already attached changes nothing.
    void attach(std::weak_ptr<const PhotoSelectionLayoutProbe> probe,
                std::weak_ptr<PhotoSelectionScrollHost> host);
    void detach();
    // The window stopped being active: the range ends at once, keeping what it changed, and no
    // new gesture starts until the next update or attachment.
    void cancelForResignActive();

    // The part of the host's visible area that the grid can be touched in, window coordinates.
    PhotoRect selectionViewport() const;
    // The item at `windowPoint`. With `clamped`, a point above or below the viewport counts as
    // just inside it, and the empty cells of the first and last rows as their nearest item.
    std::optional<std::ptrdiff_t> itemIndex(PhotoPoint windowPoint, bool clamped) const;

    // Moves the host's content by `distance` points within its limits; true when it moved.
    bool scroll(double distance);
    // Wheel or touchpad scrolling while a range runs: moves the content and the range follows.
    // False (left to the host) when no range runs.
    bool scrollByWheel(double distance);
    // One frame of the frame clock.
    void advanceFrame(Frame frame);

    bool receivesTouch(PhotoPoint windowPoint) const override;
    bool beginRange(PhotoPoint origin, PhotoPoint current) override;
    void refreshRange() override;
    void endRange(bool notifyLater) override;
    void resetMotion() override;
    void startDisplayLink();
    void stopDisplayLink() override;
    void beginSecondaryScroll(PhotoPoint windowPoint, double timestamp) override;
    void trackSecondaryScroll(double windowY, double timestamp) override;
    void endSecondaryScroll(double timestamp) override;
    void setOwnerPoint(PhotoPoint windowPoint) override { ownerPoint_ = windowPoint; }
    void setInertiaVelocity(double velocity) override { motion_.inertiaVelocity = velocity; }
    bool rangeActive() const override { return rangeActive_; }
    bool secondaryScrollActive() const override { return motion_.secondaryActive; }

    PhotoSelectionRecognizer& recognizer() { return recognizer_; }
    const PhotoSelectionRecognizer& recognizer() const { return recognizer_; }
    const PhotoSelectionMotion& motion() const { return motion_; }
    const PhotoRangeSelection& range() const { return range_; }
    std::optional<PhotoPoint> ownerPoint() const { return ownerPoint_; }
    bool displayLinkRunning() const { return displayLinkRunning_; }
    bool attached() const { return !host_.expired(); }
    const std::optional<Configuration>& configuration() const { return configuration_; }

private:
    bool selectionEnabled() const { return configuration_ && configuration_->enabled && !configuration_->orderedIDs.empty(); }
    void stopEverything();
    void reportEndLater(std::function<void(bool)> callback);
    void flushEndReports();

    DelayedStepScheduler& scheduler_;
    PhotoSelectionFrameClock& clock_;
    std::optional<Configuration> configuration_;
    std::weak_ptr<const PhotoSelectionLayoutProbe> probe_;
    std::weak_ptr<PhotoSelectionScrollHost> host_;
    PhotoSelectionRecognizer recognizer_;
    PhotoRangeSelection range_;
    bool rangeActive_ = false;
    std::optional<PhotoPoint> ownerPoint_;
    PhotoSelectionMotion motion_;
    bool displayLinkRunning_ = false;
    std::optional<double> lastFrameTime_;
    std::vector<std::function<void(bool)>> pendingEndReports_;
    // Last: its step calls back into this object.
    DelayedStep endReportStep_;
};

}  // namespace kestrune
