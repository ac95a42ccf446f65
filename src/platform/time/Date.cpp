/*
 * Converts between instants, held as seconds since 1970 in a double, and RFC 3339 text. Formatting
 * floors the double to a 64-bit count of seconds or milliseconds, splits that into days and a time
 * of day, and has civilFromDays turn the days into a calendar date. Parsing goes the other way: it
 * checks the text field by field, turns the date into days with daysFromCivil and takes off the
 * offset. Formatting throws for a date out of range, while parsing reports bad text as nullopt.
 */
#include "platform/time/Date.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace kestrune {

Date Date::now() {
    using namespace std::chrono;
    // A microsecond count stays below 2^53, and so exact as a double, for more than two centuries
    // after 1970.
    const auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return Date{static_cast<double>(since.count()) / 1e6};
}

// Howard Hinnant's civil calendar algorithms.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    // The year is taken to begin in March, so January and February belong to the year before and a
    // leap day falls at the very end.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted to make it floor: year -1
    // gives era -1 and yoe 399, which keeps yoe within 0 to 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // The -3 wraps as an unsigned value, and the sum wraps back to the right month. With March as
    // 0, (153 * m + 2) / 5 is the number of days before month m: May is 2 and gives 61, for March
    // and April.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Undoes daysFromCivil step by step, on the same years that begin in March and the same 400-year
// eras of 146097 days.
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // The corrections take out leap days so that dividing by 365 is exact. The last day of an era,
    // 146096, becomes 145999 and gives year 399 instead of 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year that daysFromCivil took them from.
    year = static_cast<long long>(yoe) + era * 400 + (month <= 2);
}

namespace {

std::string formatParts(long long wholeSeconds, int milliseconds, bool withMilliseconds) {
    long long days = wholeSeconds / 86400;
    long long rest = wholeSeconds % 86400;
    // The remainder of a negative count is negative. Second -1 becomes rest 86399 on day -1, which
    // is 1969-12-31T23:59:59.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char buffer[64];
    if (withMilliseconds) {
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03dZ", year, month, day,
                      rest / 3600, rest / 60 % 60, rest % 60, milliseconds);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", year, month, day, rest / 3600,
                      rest / 60 % 60, rest % 60);
    }
    return buffer;
}

// Reads exactly `count` ASCII digits and checks the bounds itself, so callers may pass a position
// past the end. After a false return `value` may hold a partial number.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// floor(value) as an integer, when it is one that 64 bits hold. Converting any other double is
// undefined. 2^63 is exact as a double, so these bounds admit exactly the convertible values, and
// NaN fails both comparisons.
std::optional<std::int64_t> floorToInt64(double value) {
    static_assert(sizeof(std::time_t) == sizeof(std::int64_t), "a time_t holds what this range admits");
    const double whole = std::floor(value);
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

bool isLeap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(long long year, int month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

}  // namespace

std::optional<std::int64_t> wholeSecondsSince1970(Date date) { return floorToInt64(date.secondsSince1970); }

std::string formatIso8601(Date date) {
    const auto seconds = floorToInt64(date.secondsSince1970);
    if (!seconds) throw std::out_of_range("The date cannot be written as a date-time.");
    return formatParts(*seconds, 0, false);
}

std::string formatIso8601Milliseconds(Date date) {
    // Scaling comes before the floor, so the milliseconds also round toward the past.
    const auto millis = floorToInt64(date.secondsSince1970 * 1000.0);
    if (!millis) throw std::out_of_range("The date cannot be written as a date-time with milliseconds.");
    long long whole = *millis / 1000;
    long long fraction = *millis % 1000;
    // Half a second before 1970 is -500 ms: the fraction becomes 500 and the whole second -1,
    // written as 23:59:59.500Z.
    if (fraction < 0) {
        fraction += 1000;
        whole -= 1;
    }
    return formatParts(whole, static_cast<int>(fraction), true);
}

std::optional<Date> parseIso8601(std::string_view text, Iso8601Fraction fraction) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order matters: the length test comes before the first direct index into the text. Twenty
    // characters are the 19 of the date and time plus at least a "Z".
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The month is checked first because daysInMonth indexes its table with it. Second 60 admits a
    // leap second, which lands on the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    double fractionSeconds = 0;
    if (at < text.size() && text[at] == '.') {
        if (fraction == Iso8601Fraction::Reject) return std::nullopt;
        ++at;
        double scale = 0.1;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fractionSeconds += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A point must be followed by at least one digit.
        if (at == start) return std::nullopt;
    }
    long long offsetSeconds = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '+' ? 1 : -1;
        int offsetHours = 0, offsetMinutes = 0;
        // An offset is exactly "hh:mm" after its sign; one without the colon is refused.
        if (!digits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (offsetHours * 3600LL + offsetMinutes * 60LL);
        at += 6;
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes the whole reading invalid.
    if (at != text.size()) return std::nullopt;
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // A clock with a positive offset is ahead of UTC, so the offset is subtracted: 12:00:00+02:00
    // is 10:00:00Z.
    const long long seconds = days * 86400 + hour * 3600LL + minute * 60LL + second - offsetSeconds;
    return Date{static_cast<double>(seconds) + fractionSeconds};
}

}  // namespace kestrune
