#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// An instant as seconds since 1970-01-01T00:00:00Z.
struct Date {
    double secondsSince1970 = 0;

    static Date now();
    static Date fromSecondsSince1970(double seconds) { return Date{seconds}; }

    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

// The whole seconds of `date` (rounded toward the past) when a time_t can hold them; nullopt for
// a date that is not finite or lies beyond that range. A Date may come from any stored double, so
// this is the check before a date becomes a file time or any other integer time.
std::optional<std::int64_t> wholeSecondsSince1970(Date date);

enum class Iso8601Fraction { Reject, Accept };

// RFC 3339 internet date-time in UTC with whole seconds and "Z", e.g. 2024-05-01T12:34:56Z.
// Any fraction of a second is dropped (toward the earlier second). Throws std::out_of_range for a
// date that has no such text: not finite, or its seconds beyond wholeSecondsSince1970's range.
std::string formatIso8601(Date date);
// The same with milliseconds, e.g. 2024-05-01T12:34:56.789Z; the milliseconds must fit in 64 bits.
std::string formatIso8601Milliseconds(Date date);

// Parses an RFC 3339 internet date-time: "Z" or a numeric "+hh:mm"/"-hh:mm" offset.
// A fraction of a second is accepted only when asked for. Anything else gives nullopt.
std::optional<Date> parseIso8601(std::string_view text, Iso8601Fraction fraction = Iso8601Fraction::Reject);

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
long long daysFromCivil(long long year, unsigned month, unsigned day);
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day);

}  // namespace kestrune
