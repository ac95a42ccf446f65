#pragma once

#include "platform/time/Date.hpp"
#include "platform/time/TimeZone.hpp"

#include <memory>
#include <string>

namespace kestrune {

// The shapes of date text the views show.
enum class DateTextStyle {
    weekday,          // the full weekday name ("EEEE")
    shortTime,        // no date, the short time style
    mediumDateTime,   // the abbreviated date with the standard (medium) time
};

// A locale-aware date formatter in one zone (ICU). Not safe for concurrent use: a caller that
// shares one between threads guards it.
class DateTextFormatter {
public:
    // `localeName` as ICU names locales ("en_US", "de_DE"); an unknown name falls back to ICU's root.
    DateTextFormatter(DateTextStyle style, const TimeZone& zone, const std::string& localeName);
    ~DateTextFormatter();
    DateTextFormatter(const DateTextFormatter&) = delete;
    DateTextFormatter& operator=(const DateTextFormatter&) = delete;

    std::string format(Date date) const;

private:
    struct Icu;
    std::unique_ptr<Icu> icu_;
};

// The name of the locale that formatters and collators use unless told otherwise (ICU's default).
std::string defaultLocaleName();

}  // namespace kestrune
