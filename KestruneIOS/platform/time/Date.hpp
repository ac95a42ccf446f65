#pragma once

#include <compare>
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

enum class Iso8601Fraction { Reject, Accept };

// RFC 3339 internet date-time in UTC with whole seconds and "Z", e.g. 2024-05-01T12:34:56Z.
// Any fraction of a second is dropped (toward the earlier second).
std::string formatIso8601(Date date);
// The same with milliseconds, e.g. 2024-05-01T12:34:56.789Z.
std::string formatIso8601Milliseconds(Date date);

// Parses an RFC 3339 internet date-time: "Z" or a numeric "+hh:mm"/"-hh:mm" offset.
// A fraction of a second is accepted only when asked for. Anything else gives nullopt.
std::optional<Date> parseIso8601(std::string_view text, Iso8601Fraction fraction = Iso8601Fraction::Reject);

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
long long daysFromCivil(long long year, unsigned month, unsigned day);
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day);

}  // namespace kestrune
