/*
 * Decides how shared items enter the photo library and words the progress of a save.
 * planPhotosSave sorts a selection by asking photosSaveKind about each item that is not a folder,
 * and the progress functions place one item's work within its equal share of the bar. Nothing here
 * keeps state between calls.
 */
#include "share-model/ShareMediaRules.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// Changes only the bytes A to Z, whatever the locale, so multi-byte characters in a name stay
// intact.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

double clamped(double fraction) {
    // NaN counts as nothing done.
    if (!(fraction > 0)) return 0;
    return std::min(fraction, 1.0);
}

}  // namespace

std::string metadataRevisionText(const ZorvaneShareItem& item) {
    // An absent number and a real 0 give the same text, so a change between them does not alter
    // the revision.
    auto number = [](const std::optional<std::int64_t>& value) { return std::to_string(value.value_or(0)); };
    return "server-v2|" + number(item.previewRevision) + "|" + number(item.size) + "|" + number(item.browserMtime) +
           "|" + number(item.captureTime) + "|" + item.displayName() + "|" + item.mime.value_or("");
}

std::optional<PhotosSaveKind> photosSaveKind(const ZorvaneShareItem& item) {
    // Tested before the item's type, so an archive that also reports itself as an image or video
    // is still treated as an archive.
    if (lowercased(item.displayName()).ends_with(".vessa")) return PhotosSaveKind::archive;
    if (item.isImage()) return PhotosSaveKind::image;
    if (item.isVideo()) return PhotosSaveKind::video;
    return std::nullopt;
}

PhotosSavePlan planPhotosSave(const std::vector<ZorvaneShareItem>& items) {
    PhotosSavePlan plan;
    for (const auto& item : items) {
        if (item.isFolder()) continue;
        (photosSaveKind(item) ? plan.savable : plan.unsupported).push_back(item);
    }
    return plan;
}

std::string unsupportedPhotosTypeText(const ZorvaneShareItem& item) {
    return item.displayName() + ": unsupported Photos media type";
}

std::string photosSaveStartStatus(std::size_t count) {
    return count == 1 ? "Saving to Photos…" : "Saving " + std::to_string(count) + " items to Photos…";
}

std::string photosSaveStepStatus(std::size_t index, std::size_t count, const std::string& step) {
    return std::to_string(index + 1) + "/" + std::to_string(count) + " · " + step;
}

std::string photosSaveSummaryStatus(std::size_t saved, std::size_t selected, std::size_t restored,
                                    std::size_t failureCount) {
    // Failures are tested first, so this wording also covers a run with restores, and shows their
    // count even at 0.
    if (failureCount > 0) {
        return "Saved " + std::to_string(saved) + "/" + std::to_string(selected) + " selected item(s) to Photos · " +
               std::to_string(restored) + " .vessa → Live Photo · " + std::to_string(failureCount) + " failed.";
    }
    if (restored > 0) {
        return "Saved " + std::to_string(saved) + " item(s) to Photos · " + std::to_string(restored) +
               " .vessa → Live Photo.";
    }
    return "Saved " + std::to_string(saved) + " original item(s) to Photos.";
}

// The count must not be 0, since the span divides by it. Item 1 of 4 at 0.5 gives 0.25 + 0.25 *
// 0.55 * 0.5 = 0.31875.
double photosSaveDownloadProgress(std::size_t index, std::size_t count, double fraction) {
    const double span = 1.0 / double(count);
    return double(index) * span + span * 0.55 * clamped(fraction);
}

double photosSaveRestoreProgress(std::size_t index, std::size_t count, double fraction) {
    const double span = 1.0 / double(count);
    // Starts at 0.55, where a full download ends, so the bar does not jump back between the two
    // steps. A NaN fraction fails the comparison and also gives 0.55.
    const double share = fraction > 0 ? 0.55 + 0.45 * std::min(fraction, 1.0) : 0.55;
    return double(index) * span + span * share;
}

double photosSaveOriginalProgress(std::size_t index, std::size_t count) {
    const double span = 1.0 / double(count);
    return double(index) * span + 0.7 * span;
}

std::optional<Date> photosSaveCreationDate(const ZorvaneShareItem& item) {
    // Tests for presence, not for a nonzero value: a capture time of 0 still wins over the
    // browser's time.
    const auto milliseconds = item.captureTime ? item.captureTime : item.browserMtime;
    if (!milliseconds) return std::nullopt;
    // Divided as a double: every 64-bit value has a date, none overflows.
    return Date{double(*milliseconds) / 1000.0};
}

}  // namespace kestrune
