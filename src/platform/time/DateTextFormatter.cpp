/*
 * Writes dates as text for one style, zone and locale by wrapping an ICU formatter. The
 * constructor picks the formatter and gives it the zone, and format() then only converts units and
 * encodings. The ICU type stays behind a private struct, so users of the header need no ICU
 * headers.
 */
#include "platform/time/DateTextFormatter.hpp"

#include "platform/time/IcuTimeZone.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <stdexcept>

namespace kestrune {

struct DateTextFormatter::Icu {
    std::unique_ptr<icu::DateFormat> format;
};

DateTextFormatter::DateTextFormatter(DateTextStyle style, const TimeZone& zone, const std::string& localeName)
    : icu_(std::make_unique<Icu>()) {
    const icu::Locale locale(localeName.c_str());
    UErrorCode status = U_ZERO_ERROR;
    switch (style) {
    case DateTextStyle::weekday:
        icu_->format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"EEEE"), locale, status);
        break;
    case DateTextStyle::shortTime:
        icu_->format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        break;
    case DateTextStyle::mediumDateTime:
        icu_->format.reset(
            icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
        break;
    }
    // Only the weekday case writes status; the two factories report failure by a null pointer, so
    // both are tested.
    if (U_FAILURE(status) || !icu_->format) throw std::runtime_error("ICU date formatting is unavailable");
    // The formatter takes ownership of the zone, hence the release.
    icu_->format->adoptTimeZone(makeIcuTimeZone(zone).release());
}

// Defined here because Icu is incomplete in the header.
DateTextFormatter::~DateTextFormatter() = default;

std::string DateTextFormatter::format(Date date) const {
    icu::UnicodeString text;
    // ICU counts time in milliseconds since 1970.
    icu_->format->format(date.secondsSince1970 * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string defaultLocaleName() { return icu::Locale::getDefault().getName(); }

}  // namespace kestrune
