/*
 * Turns the metadata endpoint's JSON answers into a record or an exception, and repeats a request
 * while the server is busy. An answer's body is first decoded into an Envelope, whose version and
 * item are checked before its status counts. Busy travels as an exception: shouldFallBack and
 * interpretAnswer throw it, and waitingWhileBusy catches that type alone, so other errors leave
 * the retry loop at once. No state is kept between calls.
 */
#include "media-cache/ZorvaneShareMetadataEndpoint.hpp"

#include "media-cache/ZorvaneShareMetadataEndpointError.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <limits>

namespace kestrune {

using nlohmann::json;

namespace {

enum class Status { ready, partial, unavailable, busy };

// Any decoding fault of the envelope; reported as one text.
struct EnvelopeInvalid {};

// An explicit null counts as a missing member. The pointer leads into `object`, which must outlive
// it.
const json* optionalMember(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}
const json& requiredMember(const json& object, const char* key) {
    const json* value = optionalMember(object, key);
    if (!value) throw EnvelopeInvalid{};
    return *value;
}
// The parser stores non-negative integers as unsigned and negative ones as signed, hence two
// branches. A float such as 2.0 throws, as does 9223372036854775808, one above the signed maximum.
std::int64_t integerValue(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    throw EnvelopeInvalid{};
}

// The type of `out` picks the overload. A missing member leaves `out` untouched, while one of the
// wrong type rejects the whole envelope. This overload also takes integers, so 35 becomes 35.0;
// the integer overload refuses 35.0.
void field(const json& fields, const char* key, std::optional<double>& out) {
    if (const json* value = optionalMember(fields, key)) {
        if (!value->is_number()) throw EnvelopeInvalid{};
        out = value->get<double>();
    }
}
void field(const json& fields, const char* key, std::optional<std::string>& out) {
    if (const json* value = optionalMember(fields, key)) {
        if (!value->is_string()) throw EnvelopeInvalid{};
        out = value->get<std::string>();
    }
}
void field(const json& fields, const char* key, std::optional<std::int64_t>& out) {
    if (const json* value = optionalMember(fields, key)) out = integerValue(*value);
}

struct Envelope {
    std::int64_t version = 0;
    Status status = Status::ready;
    std::string itemID;
    std::optional<std::int64_t> retryAfter;
    ZorvaneMediaMetadata metadata;
};

Envelope decodeEnvelope(std::string_view body) {
    // With exceptions off, bad JSON comes back as a discarded value, so it ends as
    // EnvelopeInvalid, the only type interpretAnswer translates.
    const json document = json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) throw EnvelopeInvalid{};
    Envelope envelope;
    envelope.version = integerValue(requiredMember(document, "version"));
    const json& status = requiredMember(document, "status");
    if (!status.is_string()) throw EnvelopeInvalid{};
    const auto& text = status.get_ref<const std::string&>();
    if (text == "ready") envelope.status = Status::ready;
    else if (text == "partial") envelope.status = Status::partial;
    else if (text == "unavailable") envelope.status = Status::unavailable;
    else if (text == "busy") envelope.status = Status::busy;
    else throw EnvelopeInvalid{};
    // Must be present and boolean, but its value is not kept.
    if (!requiredMember(document, "cached").is_boolean()) throw EnvelopeInvalid{};
    const json& itemID = requiredMember(document, "item_id");
    if (!itemID.is_string()) throw EnvelopeInvalid{};
    envelope.itemID = itemID.get<std::string>();
    if (const json* retryAfter = optionalMember(document, "retry_after")) envelope.retryAfter = integerValue(*retryAfter);

    // Required under every status, busy included; an empty object passes.
    const json& fields = requiredMember(document, "metadata");
    if (!fields.is_object()) throw EnvelopeInvalid{};
    auto& m = envelope.metadata;
    field(fields, "duration_seconds", m.durationSeconds);
    field(fields, "camera_make", m.cameraMake);
    field(fields, "camera_model", m.cameraModel);
    field(fields, "lens_model", m.lensModel);
    field(fields, "pixel_width", m.pixelWidth);
    field(fields, "pixel_height", m.pixelHeight);
    field(fields, "iso", m.iso);
    field(fields, "exposure_seconds", m.exposureSeconds);
    field(fields, "aperture", m.aperture);
    field(fields, "focal_length_mm", m.focalLengthMM);
    field(fields, "capture_time", m.captureTime);
    field(fields, "latitude", m.latitude);
    field(fields, "longitude", m.longitude);
    field(fields, "altitude", m.altitude);
    return envelope;
}

}  // namespace

// Never returns false: outside 404 and 405 each path throws.
bool ZorvaneShareMetadataEndpoint::shouldFallBack(const ZorvaneShareError& error) {
    if (error.kind() != ZorvaneShareError::Kind::badResponse) throw error;
    switch (error.status()) {
        case 404:
        case 405:
            return true;
        case 429:
            throw ZorvaneShareMetadataEndpointError::busy(5);
        case 503:
            throw ZorvaneShareMetadataEndpointError::busy(2);
        default:
            throw error;
    }
}

std::optional<std::int64_t> ZorvaneShareMetadataEndpoint::retryAfterSeconds(std::string_view header) {
    bool negative = false;
    if (!header.empty() && (header.front() == '+' || header.front() == '-')) {
        negative = header.front() == '-';
        header.remove_prefix(1);
    }
    // Reached with nothing left for an empty header and for a lone sign.
    if (header.empty()) return std::nullopt;
    // Accumulated toward the negative side, which holds one more value than the positive.
    std::int64_t value = 0;
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    for (char c : header) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero:
        // with value -922337203685477580, digit 8 passes and lands exactly on kLowest, while digit
        // 9 gives the bound -922337203685477579 and is refused.
        if (value < (kLowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // kLowest has no positive counterpart, so negating it would overflow; "-9223372036854775808"
    // is accepted above, the same digits unsigned are not.
    if (value == kLowest) return std::nullopt;
    return -value;
}

ZorvaneMediaMetadata ZorvaneShareMetadataEndpoint::interpretAnswer(std::string_view itemID, int status,
                                                                   const std::optional<std::string>& retryAfterHeader,
                                                                   std::string_view body) {
    if (status != 200 && status != 202) throw ZorvaneShareError::invalidResponse("unexpected metadata endpoint status");
    Envelope envelope;
    try {
        envelope = decodeEnvelope(body);
    } catch (const EnvelopeInvalid&) {
        throw ZorvaneShareError::invalidResponse("metadata details are invalid");
    }
    // Checked ahead of busy, so an answer about another item never causes a wait.
    if (envelope.version != 1 || envelope.itemID != itemID) {
        throw ZorvaneShareError::invalidResponse("metadata version or item identity does not match");
    }
    if (envelope.status == Status::busy) {
        std::optional<std::int64_t> seconds;
        if (retryAfterHeader) seconds = retryAfterSeconds(*retryAfterHeader);
        // A header that does not parse, such as a date, yields to the body's retry_after, and 2
        // stands in when both are absent. After clamping, "0" or "-5" gives 1 and "7200" gives
        // 3600.
        if (!seconds) seconds = envelope.retryAfter;
        const std::int64_t wait = std::clamp<std::int64_t>(seconds.value_or(2), kMinimumBusySeconds, kMaximumBusySeconds);
        throw ZorvaneShareMetadataEndpointError::busy(wait);
    }
    if (status == 202) throw ZorvaneShareError::invalidResponse("unfinished metadata response is not marked busy");
    ZorvaneMediaMetadata metadata = std::move(envelope.metadata);
    // Partial and unavailable answers still return a record, but with a maximum age of ten
    // minutes. For ready the decoder's default stays.
    if (envelope.status != Status::ready) metadata.cacheMaxAgeSeconds = 600;
    metadata.bytesRead = 0;
    return metadata;
}

ZorvaneMediaMetadata ZorvaneShareMetadataEndpoint::waitingWhileBusy(Clock& clock,
                                                                    const std::function<ZorvaneMediaMetadata()>& attempt) {
    std::int64_t paused = 0;
    while (true) {
        try {
            return attempt();
        } catch (const ZorvaneShareMetadataEndpointError& busy) {
            const std::int64_t pause = std::clamp<std::int64_t>(busy.seconds(), kMinimumBusySeconds, kMaximumPauseSeconds);
            // Tested before sleeping, so the total stays below the limit. With busy(5) the pauses
            // add up to 20 and the fifth busy answer is rethrown, since 20 + 5 reaches 25; its
            // seconds are the announced ones, not the clamped pause. Time spent inside `attempt`
            // is not counted.
            if (paused + pause >= kPauseLimitSeconds) throw;
            // An exception thrown here leaves the function, because a handler does not catch what
            // it throws itself.
            sleepFor(std::chrono::seconds(pause), clock);
            paused += pause;
        }
    }
}

}  // namespace kestrune
