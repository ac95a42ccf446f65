#pragma once

#include "photos/PhotoPoint.hpp"

namespace kestrune {

// What the selection recognizer asks of the interaction that owns it.
class PhotoSelectionRecognizerSink {
public:
    virtual ~PhotoSelectionRecognizerSink() = default;

    // Whether a touch that starts a gesture at `windowPoint` is one to look at (on an item of an
    // enabled grid).
    virtual bool receivesTouch(PhotoPoint windowPoint) const = 0;
    virtual bool beginRange(PhotoPoint origin, PhotoPoint current) = 0;
    virtual void refreshRange() = 0;
    virtual void endRange(bool notifyLater) = 0;
    virtual void resetMotion() = 0;
    virtual void stopDisplayLink() = 0;
    virtual void beginSecondaryScroll(PhotoPoint windowPoint, double timestamp) = 0;
    virtual void trackSecondaryScroll(double windowY, double timestamp) = 0;
    virtual void endSecondaryScroll(double timestamp) = 0;
    virtual void setOwnerPoint(PhotoPoint windowPoint) = 0;
    virtual void setInertiaVelocity(double velocity) = 0;
    virtual bool rangeActive() const = 0;
    virtual bool secondaryScrollActive() const = 0;
};

}  // namespace kestrune
