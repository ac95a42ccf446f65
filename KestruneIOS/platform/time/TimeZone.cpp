/*
 * Turns wall-clock date-times into instants, either by subtracting a fixed offset or by asking ICU
 * for the rules of the process default zone. A zone without a stored offset looks up that default
 * on each conversion, so replacing the default also changes the results of zones obtained earlier.
 * Field ranges are checked separately from conversion.
 */
#include "platform/time/TimeZone.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace kestrune {

namespace {

double utcSeconds(const CivilDateTime& local) {
    const long long days = daysFromCivil(local.year, static_cast<unsigned>(local.month), static_cast<unsigned>(local.day));
    // 1970-01-02 01:00:00 gives 86400 + 3600 = 90000.
    return static_cast<double>(days * 86400LL + local.hour * 3600LL + local.minute * 60LL + local.second) +
           local.fraction;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool isValidCivil(const CivilDateTime& value) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must pass first, since it indexes kDays below.
    if (value.month < 1 || value.month > 12 || value.day < 1) return false;
    const int limit = kDays[value.month - 1] + (value.month == 2 && isLeap(value.year) ? 1 : 0);
    return value.day <= limit && value.hour >= 0 && value.hour <= 23 && value.minute >= 0 && value.minute <= 59 &&
           value.second >= 0 && value.second <= 59 && value.fraction >= 0 && value.fraction < 1;
}

std::optional<TimeZone> TimeZone::fixed(int secondsFromGmt) {
    // Exactly 18 hours (64800) either way is still accepted; 64801 gives nullopt.
    if (std::abs(secondsFromGmt) > 18 * 3600) return std::nullopt;
    TimeZone zone;
    zone.fixedOffset_ = secondsFromGmt;
    return zone;
}

TimeZone TimeZone::current() { return TimeZone{}; }

std::string TimeZone::currentIdentifier() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString identifier;
    zone->getID(identifier);
    std::string text;
    identifier.toUTF8String(text);
    return text;
}

Date TimeZone::instant(const CivilDateTime& local) const {
    // Noon at +7200 is 10:00 UTC, hence the subtraction.
    if (fixedOffset_) return Date{utcSeconds(local) - *fixedOffset_};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    // The calendar adopts the zone and deletes it.
    icu::GregorianCalendar calendar(zone.release(), status);
    if (U_FAILURE(status)) return Date{utcSeconds(local)};
    // A new calendar holds the current time; without clearing, its milliseconds would leak into
    // the result.
    calendar.clear();
    calendar.setLenient(true);
    calendar.set(local.year, local.month - 1, local.day, local.hour, local.minute, local.second);
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return Date{utcSeconds(local)};
    return Date{millis / 1000.0 + local.fraction};
}

bool TimeZone::setCurrentForProcess(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    // ICU answers an unrecognised identifier with its unknown zone, not null.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return false;
    icu::TimeZone::adoptDefault(zone.release());
    return true;
}

}  // namespace kestrune
