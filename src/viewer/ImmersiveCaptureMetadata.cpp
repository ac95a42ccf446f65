/*
 * Reads a capture's date and zone from an image file's metadata. The offset is parsed before the
 * date, because the date text is a clock reading that becomes an instant only once a zone is
 * chosen. An offset that fails to parse leaves the zone empty, and the date then falls back to the
 * caller's zone name or the device's zone.
 */
#include "viewer/ImmersiveCaptureMetadata.hpp"

#include "platform/metadata/ImageProperties.hpp"

#include <charconv>
#include <vector>

namespace kestrune {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<int> decimalNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole piece has to be digits, so "09x" fails. The sign check is needed because
    // from_chars accepts a leading minus.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TimeZone> timeZoneFromExifOffset(std::string_view exifOffset) {
    const std::string_view text = trimmed(exifOffset);
    if (text.size() < 6) return std::nullopt;
    int sign = 0;
    if (text.front() == '+') sign = 1;
    if (text.front() == '-') sign = -1;
    if (sign == 0) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view rest = text.substr(1);
    // Stops at two numbers, so seconds are never parsed. Empty pieces are passed over: "+09::30"
    // still gives 9 and 30.
    while (!rest.empty() && pieces.size() < 2) {
        const auto colon = rest.find(':');
        const std::string_view piece = rest.substr(0, colon);
        if (!piece.empty()) pieces.push_back(piece);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (pieces.size() < 2) return std::nullopt;
    const auto hours = decimalNumber(pieces[0]);
    const auto minutes = decimalNumber(pieces[1]);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    // The sign applies to the sum, so minutes count in the same direction as hours: "-05:30" gives
    // -(18000 + 1800) = -19800 seconds.
    return TimeZone::fixed(sign * (*hours * 3600 + *minutes * 60));
}

ImmersiveCaptureMetadataResult readEmbeddedCaptureMetadata(const std::filesystem::path& url,
                                                              const std::optional<std::string>& timeZoneIdentifier) {
    const auto properties = ImageProperties::read(url);
    if (!properties) return {};
    std::optional<std::string> dateText = properties->exif("DateTimeOriginal");
    if (!dateText) dateText = properties->exif("DateTimeDigitized");
    if (!dateText) dateText = properties->tiffDateTime;

    ImmersiveCaptureMetadataResult result;
    if (properties->hasExif) {
        for (const char* key : {"OffsetTimeOriginal", "OffsetTimeDigitized", "OffsetTime"}) {
            if (const auto offset = properties->exif(key)) {
                result.timeZone = timeZoneFromExifOffset(*offset);
                break;
            }
        }
    }
    if (dateText) {
        if (const auto civil = parseExifDateTime(*dateText)) {
            // A copy, so the fallback zones shape the date without reaching result.timeZone, which
            // the header state ranks above the record's own zone.
            std::optional<TimeZone> zone = result.timeZone;
            if (!zone && timeZoneIdentifier) zone = TimeZone::named(*timeZoneIdentifier);
            result.date = zone.value_or(TimeZone::current()).instant(*civil);
        }
    }
    return result;
}

}  // namespace kestrune
