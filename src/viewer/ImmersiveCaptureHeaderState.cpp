/*
 * Turns an item's record, and answers that arrive later, into a header's title and subtitle. The
 * caller takes a key, gets the answer, and hands both back; an answer is dropped when the key
 * built from the current item no longer matches. Texts are computed on each call from what is held
 * at that moment, so an answer needs no further step to show. The formatters behind them live in
 * two static maps that all instances share without a lock.
 */
#include "viewer/ImmersiveCaptureHeaderState.hpp"

#include "viewer/ImmersiveLoadPlan.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

using FormatterCache = std::map<std::string, std::shared_ptr<const DateTextFormatter>>;

FormatterCache& weekdayCache() {
    static FormatterCache cache;
    return cache;
}

FormatterCache& timeCache() {
    static FormatterCache cache;
    return cache;
}

// The style is not part of the key, because each style has its own map; a map used with two styles
// would hand out whichever formatter was made first. An empty slot marks a first use, and it stays
// empty if making the formatter throws, so the next call tries again.
std::shared_ptr<const DateTextFormatter> cachedFormatter(FormatterCache& cache, DateTextStyle style,
                                                         const TimeZone& zone) {
    const std::string locale = defaultLocaleName();
    const std::string key = locale + "|" + zone.cacheKey();
    auto& slot = cache[key];
    if (!slot) slot = std::make_shared<const DateTextFormatter>(style, zone, locale);
    return slot;
}

std::string coordinateText(const std::optional<double>& value) {
    // The shortest exact form of a double takes at most 24 characters, so the buffer always
    // suffices and the error code needs no check.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value.value_or(999.0));
    return std::string(text, result.ptr);
}

std::string pathText(const std::optional<fs::path>& url) { return url ? url->string() : std::string(); }

// The calendar day of `date` as a clock in `zone` shows it.
long long dayNumber(Date date, const TimeZone& zone) {
    // Rounding down, not toward zero, keeps times before 1970 on their own day: one second before
    // the epoch in a zone with offset 0 is day -1, where a bare cast would give 0.
    return static_cast<long long>(std::floor((date.secondsSince1970 + zone.secondsFromGmt(date)) / 86400.0));
}

}  // namespace

std::shared_ptr<const DateTextFormatter> weekdayFormatter(const TimeZone& zone) {
    return cachedFormatter(weekdayCache(), DateTextStyle::weekday, zone);
}

std::shared_ptr<const DateTextFormatter> timeFormatter(const TimeZone& zone) {
    return cachedFormatter(timeCache(), DateTextStyle::shortTime, zone);
}

// Only the maps' references go; a formatter that a caller still holds lives on through its shared
// pointer.
void resetCaptureFormatterCaches() {
    weekdayCache().clear();
    timeCache().clear();
}

ImmersiveCaptureHeaderState::ImmersiveCaptureHeaderState(ZorvaneShareItem item, std::optional<fs::path> localURL,
                                                               std::optional<fs::path> vessaPhotoURL)
    : item_(std::move(item)), localURL_(std::move(localURL)), vessaPhotoURL_(std::move(vessaPhotoURL)) {}

void ImmersiveCaptureHeaderState::show(ZorvaneShareItem item, std::optional<fs::path> localURL,
                                          std::optional<fs::path> vessaPhotoURL) {
    // Has to run before item_ is replaced, since it compares the old id with the new one. With the
    // same id the values found so far stay, even when the paths or coordinates differ.
    if (item.id != item_.id) {
        placeName_.reset();
        resolvedTimeZone_.reset();
        embeddedCaptureDate_.reset();
        embeddedCaptureTimeZone_.reset();
    }
    item_ = std::move(item);
    localURL_ = std::move(localURL);
    vessaPhotoURL_ = std::move(vessaPhotoURL);
}

std::string ImmersiveCaptureHeaderState::placeLookupKey() const {
    return item_.id + "-" + coordinateText(item_.latitude) + "-" + coordinateText(item_.longitude);
}

std::string ImmersiveCaptureHeaderState::embeddedMetadataKey() const {
    return item_.id + "-" + pathText(localURL_) + "-" + pathText(vessaPhotoURL_);
}

std::optional<fs::path> ImmersiveCaptureHeaderState::embeddedMetadataFile() const {
    // The archive test comes first, so an item that passes both tests gets the staged photo's
    // path.
    if (ImmersiveLoadPlan::isVessaArchive(item_)) return vessaPhotoURL_;
    if (item_.isImage()) return localURL_;
    return std::nullopt;
}

void ImmersiveCaptureHeaderState::applyPlacemarks(const std::string& key,
                                                     const std::vector<ImmersivePlacemark>& placemarks) {
    if (key != placeLookupKey()) return;
    if (!hasCoordinates()) {
        placeName_.reset();
        resolvedTimeZone_.reset();
        return;
    }
    if (placemarks.empty()) return;
    const ImmersivePlacemark& first = placemarks.front();
    placeName_.reset();
    // From the narrowest area to the widest, the first name present wins. A present but empty name
    // also ends the search, and titleText then shows the coordinates.
    for (const auto* name : {&first.locality, &first.subAdministrativeArea, &first.administrativeArea, &first.country}) {
        if (*name) {
            placeName_ = **name;
            break;
        }
    }
    resolvedTimeZone_ = first.timeZone;
}

void ImmersiveCaptureHeaderState::applyEmbeddedMetadata(const std::string& key,
                                                           const ImmersiveCaptureMetadataResult& result) {
    if (key != embeddedMetadataKey()) return;
    if (result.date) embeddedCaptureDate_ = result.date;
    if (result.timeZone) embeddedCaptureTimeZone_ = result.timeZone;
}

std::optional<Date> ImmersiveCaptureHeaderState::captureDate() const {
    if (embeddedCaptureDate_) return embeddedCaptureDate_;
    // Milliseconds become seconds as a double, which keeps the fraction: 1500 gives 1.5.
    if (item_.captureTime) return Date{static_cast<double>(*item_.captureTime) / 1000.0};
    if (item_.browserMtime) return Date{static_cast<double>(*item_.browserMtime) / 1000.0};
    // Unlike the two above, the server counts this one in seconds.
    if (item_.createdAt) return Date{static_cast<double>(*item_.createdAt)};
    return std::nullopt;
}

// The place's zone outranks the embedded offset, which outranks the record's zone name. A name
// that does not resolve falls through to the device's zone.
TimeZone ImmersiveCaptureHeaderState::displayTimeZone() const {
    if (resolvedTimeZone_) return *resolvedTimeZone_;
    if (embeddedCaptureTimeZone_) return *embeddedCaptureTimeZone_;
    if (item_.captureTimezone) {
        if (auto named = TimeZone::named(*item_.captureTimezone)) return *named;
    }
    return TimeZone::current();
}

std::string ImmersiveCaptureHeaderState::dayText(Date now) const {
    const auto date = captureDate();
    if (!date) return {};
    const TimeZone zone = displayTimeZone();
    // Both instants are counted in the capture's zone, not the device's. At 23:00 UTC a zone at +9
    // hours already shows 08:00 of the next day, so a photo taken at 14:00 UTC, 23:00 there, reads
    // "Yesterday". Dates after today get the weekday, as older ones do.
    const long long day = dayNumber(*date, zone);
    const long long today = dayNumber(now, zone);
    if (day == today) return "Today";
    if (day == today - 1) return "Yesterday";
    return weekdayFormatter(zone)->format(*date);
}

std::string ImmersiveCaptureHeaderState::timeText() const {
    const auto date = captureDate();
    if (!date) return {};
    return timeFormatter(displayTimeZone())->format(*date);
}

std::string ImmersiveCaptureHeaderState::titleText(Date now) const {
    if (hasCoordinates()) {
        // While the place is unknown or its name empty, the coordinates stand in, so 48.85661 and
        // 2.35222 read "48.857, 2.352".
        if (placeName_ && !placeName_->empty()) return *placeName_;
        char text[96];
        std::snprintf(text, sizeof text, "%.3f, %.3f", *item_.latitude, *item_.longitude);
        return text;
    }
    std::string day = dayText(now);
    return day.empty() ? "Date unavailable" : day;
}

std::string ImmersiveCaptureHeaderState::subtitleText(Date now) const {
    const std::string day = dayText(now);
    const std::string time = timeText();
    if (day.empty() || time.empty()) return {};
    // Without coordinates the title already shows the day, so only the time is left for this line.
    return hasCoordinates() ? day + " · " + time : time;
}

}  // namespace kestrune
