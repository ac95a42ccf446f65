/*
 * Turns wall-clock readings into instants and finds a zone's offset, with ICU supplying the
 * daylight-saving rules. A zone holds a fixed offset, an identifier or neither, and neither means
 * the process's default zone, looked up anew at each use. Fixed offsets are handled by plain
 * arithmetic, while the other two kinds go through makeIcuTimeZone. EXIF text is parsed into a
 * reading without a zone, which instant() can then place in time.
 */
#include "platform/time/TimeZone.hpp"

#include "platform/time/IcuTimeZone.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace kestrune {

namespace {

// Reads `local` as if its clock showed GMT, so callers still have to account for the zone.
// 1970-01-02 00:01:00 gives 86460.
double utcSeconds(const CivilDateTime& local) {
    const long long days = daysFromCivil(local.year, static_cast<unsigned>(local.month), static_cast<unsigned>(local.day));
    return static_cast<double>(days * 86400LL + local.hour * 3600LL + local.minute * 60LL + local.second) +
           local.fraction;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool digitsOnly(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// Expects text that digitsOnly has accepted, and few enough digits for an int; the EXIF fields
// have at most four.
int decimal(std::string_view digits) {
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// Tries the fixed offset, then the identifier, then the default zone. The result is never a shared
// object: the caller owns it.
std::unique_ptr<icu::TimeZone> makeIcuTimeZone(const TimeZone& zone) {
    // ICU takes the offset in milliseconds; the 18-hour limit in fixed() keeps the product well
    // within 32 bits.
    if (zone.fixedOffset()) return std::make_unique<icu::SimpleTimeZone>(*zone.fixedOffset() * 1000, "GMT");
    if (zone.identifier()) {
        std::unique_ptr<icu::TimeZone> named(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zone.identifier())));
        // For an identifier it does not know, ICU returns its "unknown" zone and not null, so both
        // are tested.
        if (named && *named != icu::TimeZone::getUnknown()) return named;
    }
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

std::optional<CivilDateTime> parseExifDateTime(std::string_view text) {
    // The exact length is tested first, which makes the fixed positions below valid to index.
    if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const std::string_view parts[] = {text.substr(0, 4),  text.substr(5, 2),  text.substr(8, 2),
                                      text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
    for (const auto part : parts) {
        if (!digitsOnly(part)) return std::nullopt;
    }
    const CivilDateTime value{decimal(parts[0]), decimal(parts[1]), decimal(parts[2]),
                              decimal(parts[3]), decimal(parts[4]), decimal(parts[5]), 0};
    // Digits alone still allow 2023:02:30 or the all-zero date 0000:00:00, which this turns away.
    if (!isValidCivil(value)) return std::nullopt;
    return value;
}

bool isValidCivil(const CivilDateTime& value) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (value.month < 1 || value.month > 12 || value.day < 1) return false;
    // The month has been checked by now, so it can index the table.
    const int limit = kDays[value.month - 1] + (value.month == 2 && isLeap(value.year) ? 1 : 0);
    return value.day <= limit && value.hour >= 0 && value.hour <= 23 && value.minute >= 0 && value.minute <= 59 &&
           value.second >= 0 && value.second <= 59 && value.fraction >= 0 && value.fraction < 1;
}

std::optional<TimeZone> TimeZone::fixed(int secondsFromGmt) {
    if (std::abs(secondsFromGmt) > 18 * 3600) return std::nullopt;
    TimeZone zone;
    zone.fixedOffset_ = secondsFromGmt;
    return zone;
}

std::optional<TimeZone> TimeZone::named(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    TimeZone named;
    icu::UnicodeString canonical;
    zone->getID(canonical);
    named.identifier_ = utf8(canonical);
    return named;
}

// With both fields empty the zone stays tied to the default, so a later setCurrentForProcess
// changes what it means.
TimeZone TimeZone::current() { return TimeZone{}; }

std::string TimeZone::currentIdentifier() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString identifier;
    zone->getID(identifier);
    return utf8(identifier);
}

int TimeZone::secondsFromGmt(Date date) const {
    if (fixedOffset_) return *fixedOffset_;
    const std::unique_ptr<icu::TimeZone> zone = makeIcuTimeZone(*this);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t raw = 0, daylight = 0;
    // The false says that the time given is UTC and not local wall time.
    zone->getOffset(date.secondsSince1970 * 1000.0, false, raw, daylight, status);
    if (U_FAILURE(status)) return 0;
    // Both parts are in milliseconds. New York in summer has raw -18000000 and daylight 3600000,
    // which gives -14400.
    return (raw + daylight) / 1000;
}

// The prefixes keep the kinds apart, so a zone chosen by name and the current zone get different
// keys even when they are the same place.
std::string TimeZone::cacheKey() const {
    if (fixedOffset_) return "fixed:" + std::to_string(*fixedOffset_);
    if (identifier_) return "named:" + *identifier_;
    return "current:" + currentIdentifier();
}

Date TimeZone::instant(const CivilDateTime& local) const {
    // A clock at +7200 shows noon two hours before GMT does, so the offset is subtracted.
    if (fixedOffset_) return Date{utcSeconds(local) - *fixedOffset_};
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone.
    icu::GregorianCalendar calendar(makeIcuTimeZone(*this).release(), status);
    if (U_FAILURE(status)) return Date{utcSeconds(local)};
    // A new calendar holds the present moment; without clearing, its milliseconds would leak into
    // the result.
    calendar.clear();
    calendar.setLenient(true);
    // ICU counts months from 0.
    calendar.set(local.year, local.month - 1, local.day, local.hour, local.minute, local.second);
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return Date{utcSeconds(local)};
    // The calendar was given whole seconds only, so the fraction is added afterwards.
    return Date{millis / 1000.0 + local.fraction};
}

bool TimeZone::setCurrentForProcess(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return false;
    // ICU takes ownership and uses this zone as the default for the whole process, so zones made
    // by current() follow it from here on.
    icu::TimeZone::adoptDefault(zone.release());
    return true;
}

}  // namespace kestrune
