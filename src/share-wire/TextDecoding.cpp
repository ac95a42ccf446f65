/*
 * Turns arbitrary bytes into valid UTF-8 and strips white space from both ends of a text. The
 * decoder asks validSequence about one position at a time, then either copies the sequence or
 * writes one replacement and skips the reported prefix. The trimmer matches whole space sequences,
 * first forward and then backward. No state is kept between calls.
 */
#include "share-wire/TextDecoding.hpp"

namespace kestrune {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence at `at`, or 0; `consumed` is then the length of its maximal
// valid prefix (at least 1), which one replacement character stands for.
std::size_t validSequence(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& consumed) {
    const std::uint8_t lead = bytes[at];
    consumed = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // These bounds apply to the second byte only; later bytes may be anything from 0x80 to 0xBF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) return 0;
        const std::uint8_t next = bytes[at + i];
        const std::uint8_t min = i == 1 ? low : 0x80;
        const std::uint8_t max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return 0;
        // For E2 82 41, 82 raises consumed to 2 and 41 then fails, so one replacement covers E2 82
        // and 41 is decoded afresh.
        consumed = i + 1;
    }
    return length;
}

std::size_t unicodeSpaceLength(std::string_view text, std::size_t at) {
    static constexpr std::string_view spaces[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    const char c = text[at];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (std::string_view space : spaces) {
        // substr stops at the end of text, so a sequence cut short there simply does not match.
        if (text.substr(at, space.size()) == space) return space.size();
    }
    return 0;
}

}  // namespace

std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Only a first estimate: a single invalid byte grows to three bytes.
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = validSequence(bytes, at, consumed);
        if (length > 0) {
            text.append(reinterpret_cast<const char*>(bytes.data() + at), length);
            at += length;
        } else {
            text.append(replacement);
            at += consumed;
        }
    }
    return text;
}

std::string trimWhitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = unicodeSpaceLength(text, begin);
        if (length == 0) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        bool trimmed = false;
        for (std::size_t length = 1; length <= 3 && length <= end - begin; ++length) {
            // The match must be exactly as long as the step back, so that it ends at end. For "a"
            // followed by C2 A0, length 1 sees A0 alone and fails, length 2 matches, and end drops
            // from 3 to 1.
            if (unicodeSpaceLength(text, end - length) == length) {
                end -= length;
                trimmed = true;
                break;
            }
        }
        if (!trimmed) break;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace kestrune
