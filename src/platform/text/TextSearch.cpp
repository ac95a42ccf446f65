/*
 * Answers whether a name holds a typed needle, and strips white space from the ends of a text,
 * both through ICU. Each UTF-8 argument is first converted to UTF-16, the form ICU's search and
 * index functions work on. The search borrows its thread's collator, whose primary strength is
 * what makes case and accents irrelevant. Trimming needs no collator and so no locale.
 */
#include "platform/text/TextSearch.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace kestrune {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// One collator per thread, as ICU collators are not safe for concurrent use. Primary strength
// tells base letters apart and nothing else.
icu::RuleBasedCollator& searchCollator() {
    // The lambda runs at a thread's first search, so the default locale is read then and kept for
    // the life of the thread. If it throws, nothing is stored and the next call tries again.
    thread_local std::unique_ptr<icu::RuleBasedCollator> collator = [] {
        // The C locale's order (en_US_POSIX) tells capitals apart even at primary strength; a
        // search by hand means the language's letters, so it takes the root order instead.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::strcmp(locale.getVariant(), "POSIX") == 0) locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) {
            // ICU calls return at once when handed a failing status, so it is reset before the
            // root locale is tried.
            status = U_ZERO_ERROR;
            made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        // The cast pointer only borrows until made.release() below, so a throw here still frees
        // the collator.
        auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(made.get());
        if (U_FAILURE(status) || !ruleBased) throw std::runtime_error("ICU collator is unavailable");
        ruleBased->setStrength(icu::Collator::PRIMARY);
        made.release();
        return std::unique_ptr<icu::RuleBasedCollator>(ruleBased);
    }();
    return *collator;
}

bool isWhitespaceOrNewline(UChar32 c) {
    return u_isUWhiteSpace(c) != 0;
}

}  // namespace

bool localizedStandardContains(std::string_view text, std::string_view needle) {
    // ICU refuses an empty pattern or text with an error, which would turn into a throw below.
    if (needle.empty() || text.empty()) return false;
    const icu::UnicodeString pattern = fromUtf8(needle);
    const icu::UnicodeString target = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::StringSearch search(pattern, target, &searchCollator(), nullptr, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU string search is unavailable");
    const std::int32_t found = search.first(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU string search failed");
    return found != USEARCH_DONE;
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const icu::UnicodeString unicode = fromUtf8(text);
    std::int32_t start = 0;
    // Both ends are UTF-16 offsets. char32At(end - 1) reads the whole code point even from the
    // second half of a surrogate pair, and moveIndex32 steps over both halves.
    std::int32_t end = unicode.length();
    while (start < end && isWhitespaceOrNewline(unicode.char32At(start))) start = unicode.moveIndex32(start, 1);
    while (end > start && isWhitespaceOrNewline(unicode.char32At(end - 1))) end = unicode.moveIndex32(end, -1);
    std::string trimmed;
    unicode.tempSubStringBetween(start, end).toUTF8String(trimmed);
    return trimmed;
}

}  // namespace kestrune
