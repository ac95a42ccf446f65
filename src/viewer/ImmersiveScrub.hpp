#pragma once

#include <optional>
#include <string>

namespace kestrune {

// Scrubbing a video on its progress bar. The scrub is relative: sideways movement moves the position
// in proportion to the bar's width, and moving the pointer up while dragging slows it down. Times are
// in seconds; movements in points, y growing downwards.
class ImmersiveScrub {
public:
    static constexpr double minimumSensitivity = 0.08;
    // Below this the speed label shows.
    static constexpr double labelledSensitivity = 0.98;

    // The speed for a drag `dy` points down from where it began: halved at 50 points up, never
    // above 1 and never below `minimumSensitivity`.
    static double scrubSensitivity(double dy);
    // The text that names a speed.
    static std::string scrubSpeedLabel(double sensitivity);

    // The item's duration as the bar uses it: 0 when unknown, not finite or negative.
    static double usableDuration(double duration);
    // The position the bar shows: the scrub's while scrubbing, else the player's, within 0 to the
    // duration (0 for a player time that is not finite).
    double shownPosition(double duration, double playerPosition) const;
    // The share of the bar that is played: 0 without a duration.
    static double fraction(double duration, double shownPosition);

    // The player paused when the drag began, so the position follows the pointer.
    struct Began {
        bool pausePlayer = true;
    };
    // A drag change: translation (`dx`, `dy`) since the drag began on a bar `width` wide, with the
    // `duration` and `shownPosition` of the bar's last refresh. The first change of a drag begins the
    // scrub and says to pause; `playing` is whether the player plays at that moment. Nothing happens
    // without a duration.
    std::optional<Began> changed(double dx, double dy, double width, double duration, double shownPosition,
                                 bool playing);

    // Where to seek when the drag ends, and whether to play after: a drag that moved nothing seeks to
    // where the bar is, so a tap keeps the position. Without a duration, no seek.
    struct Seek {
        double target = 0;
        bool resume = false;
    };
    std::optional<Seek> ended(double duration, double shownPosition);

    bool isScrubbing() const { return scrubbing_; }
    std::optional<double> scrubbingValue() const { return value_; }
    double sensitivity() const { return sensitivity_; }
    // The speed label over the bar, only while scrubbing slower than full speed.
    std::optional<std::string> visibleSpeedLabel() const;

private:
    std::optional<double> value_;
    bool wasPlaying_ = false;
    double lastDx_ = 0;
    double sensitivity_ = 1;
    bool scrubbing_ = false;
};

}  // namespace kestrune
