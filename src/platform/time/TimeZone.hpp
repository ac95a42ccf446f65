#pragma once

#include "platform/time/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A wall-clock reading without a zone.
struct CivilDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    double fraction = 0;  // of a second, 0 ≤ fraction < 1

    bool operator==(const CivilDateTime&) const = default;
};

// A time zone: a fixed offset from GMT, a zone of the time-zone database, or the device's current
// zone (on ICU).
class TimeZone {
public:
    // A zone that is always `seconds` ahead of GMT; nullopt beyond ±18 hours, which the platform refuses.
    static std::optional<TimeZone> fixed(int secondsFromGmt);
    // The database's zone of that identifier ("America/New_York"); nullopt for an identifier ICU
    // does not know.
    static std::optional<TimeZone> named(const std::string& identifier);
    // The device's zone at the moment of use (TZ, else the system's setting).
    static TimeZone current();
    // The identifier of the device's zone (e.g. "Europe/Berlin"), as ICU's default zone names it.
    static std::string currentIdentifier();

    std::optional<int> fixedOffset() const { return fixedOffset_; }
    // Set for a zone made by `named`.
    const std::optional<std::string>& identifier() const { return identifier_; }

    // How far this zone's clocks are ahead of GMT at `date`, in seconds.
    int secondsFromGmt(Date date) const;

    // Names the zone for caches of formatters: equal keys format alike. The current zone is named
    // by the identifier it has now.
    std::string cacheKey() const;

    // The instant at which a clock in this zone shows `local`. A reading skipped or repeated by
    // a daylight-saving change resolves the way the platform's lenient calendar does.
    Date instant(const CivilDateTime& local) const;

    // Replaces the device's zone for this process (by its identifier, e.g. "America/New_York").
    // Tests use it so that readings "in the current zone" are reproducible. False for unknown ids.
    static bool setCurrentForProcess(const std::string& identifier);

    bool operator==(const TimeZone&) const = default;

private:
    std::optional<int> fixedOffset_;
    std::optional<std::string> identifier_;
};

// Checks the calendar fields (month 1–12, day within the month, hour ≤ 23, minute ≤ 59, second ≤ 59).
bool isValidCivil(const CivilDateTime& value);

// EXIF's "yyyy:MM:dd HH:mm:ss" (exactly 19 characters, a valid calendar reading); nullopt otherwise.
std::optional<CivilDateTime> parseExifDateTime(std::string_view text);

}  // namespace kestrune
