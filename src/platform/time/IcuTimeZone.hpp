#pragma once

#include "platform/time/TimeZone.hpp"

#include <unicode/timezone.h>

#include <memory>

namespace kestrune {

// The ICU zone that `zone` stands for, for the formatters and calendars of this layer.
std::unique_ptr<icu::TimeZone> makeIcuTimeZone(const TimeZone& zone);

}  // namespace kestrune
