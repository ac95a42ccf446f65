/*
 * Cleans text read from an original for display: decodes UTF-8, trims both ends, then cuts what is
 * too long. The work is done on UTF-16 in an ICU string, stepping by code points so that a
 * surrogate pair is tested whole. The cut uses a grapheme iterator that a thread creates on first
 * need and keeps.
 */
#include "media-cache/ZorvaneMediaMetadataText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace kestrune {

namespace {

// Control characters (Cc and the format characters Cf), white space and line breaks.
bool isTrimmed(UChar32 c) {
    const auto category = u_charType(c);
    if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) return true;
    if (category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR) {
        return true;
    }
    return c == 0x85 || (c >= 0x09 && c <= 0x0D);
}

// One grapheme iterator per thread: ICU break iterators are not safe for concurrent use.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failed creation leaves null for the life of the thread, and the caller then counts
        // code points instead.
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return iterator.get();
}

}  // namespace

std::optional<std::string> cleanedMetadataText(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    // fromUTF8 replaces ill-formed sequences with U+FFFD.
    const icu::UnicodeString whole =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text->data(), static_cast<std::int32_t>(text->size())));
    std::int32_t begin = 0;
    std::int32_t end = whole.length();
    while (begin < end && isTrimmed(whole.char32At(begin))) begin = whole.moveIndex32(begin, 1);
    while (end > begin) {
        const std::int32_t previous = whole.moveIndex32(end, -1);
        if (!isTrimmed(whole.char32At(previous))) break;
        end = previous;
    }
    if (begin >= end) return std::nullopt;
    icu::UnicodeString trimmed(whole, begin, end - begin);

    // A character has at least one code point, so a text of 512 code points or fewer cannot be too
    // long and skips the iterator.
    if (static_cast<std::size_t>(trimmed.countChar32()) > kMetadataTextCharacterLimit) {
        std::int32_t cut = trimmed.length();
        if (icu::BreakIterator* iterator = characterIterator()) {
            iterator->setText(trimmed);
            std::int32_t boundary = iterator->first();
            // For 600 plain letters the 512th next() lands on 512, the cut. A text of 300 letters,
            // each with an accent as a separate code point, runs into DONE first and is kept
            // whole.
            for (std::size_t count = 0; count < kMetadataTextCharacterLimit && boundary != icu::BreakIterator::DONE; ++count) {
                boundary = iterator->next();
            }
            if (boundary != icu::BreakIterator::DONE) cut = boundary;
        } else {
            cut = trimmed.moveIndex32(0, static_cast<std::int32_t>(kMetadataTextCharacterLimit));
        }
        trimmed.truncate(cut);
    }
    std::string result;
    trimmed.toUTF8String(result);
    return result;
}

}  // namespace kestrune
