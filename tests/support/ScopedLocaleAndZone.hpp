#pragma once

#include "platform/time/TimeZone.hpp"

#include <unicode/locid.h>

#include <stdexcept>
#include <string>

namespace kestrune::testing {

// Fixes ICU's default locale and the process's zone for a test, so that texts "in the current
// locale and zone" do not depend on the machine; both come back when the object goes.
class ScopedLocaleAndZone {
public:
    ScopedLocaleAndZone(const char* locale, const char* zone)
        : localeBefore_(icu::Locale::getDefault()), zoneBefore_(TimeZone::currentIdentifier()) {
        useLocale(locale);
        if (!TimeZone::setCurrentForProcess(zone)) throw std::invalid_argument(std::string("unknown zone ") + zone);
    }
    ~ScopedLocaleAndZone() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(localeBefore_, status);
        TimeZone::setCurrentForProcess(zoneBefore_);
    }
    ScopedLocaleAndZone(const ScopedLocaleAndZone&) = delete;
    ScopedLocaleAndZone& operator=(const ScopedLocaleAndZone&) = delete;

    static void useLocale(const char* locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        if (U_FAILURE(status)) throw std::invalid_argument(std::string("unknown locale ") + locale);
    }

private:
    icu::Locale localeBefore_;
    std::string zoneBefore_;
};

}  // namespace kestrune::testing
