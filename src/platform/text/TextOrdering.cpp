/*
 * Compares and converts UTF-8 text through ICU. Each function first turns its input into UTF-16,
 * then takes one of three ways: normalization and case folding for equality, root-locale mapping
 * for lowercase, or a per-thread collator for ordering. The equality tests do not depend on the
 * default locale, while the two orderings do.
 */
#include "platform/text/TextOrdering.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace kestrune {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    // fromUTF8 replaces ill-formed sequences with U+FFFD.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::unique_ptr<icu::Collator> secondaryCollator(const icu::Locale& locale, bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !made) {
        // ICU calls do nothing when handed a failed status, so it must be cleared before the root
        // locale is tried.
        status = U_ZERO_ERROR;
        made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status) || !made) throw std::runtime_error("ICU collator is unavailable");
    // Digit runs then compare by value, so "file2" sorts before "file10"; without this "file10"
    // comes first.
    if (numeric) made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // Secondary strength ignores case.
    made->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
    return made;
}

// One collator per thread: ICU collators are not safe for concurrent use. Ties fall back to the
// code-point order in finderCompare.
icu::Collator& finderCollator() {
    // Built once in each thread, with the default locale of that moment; a later locale change
    // does not alter this thread's order.
    thread_local std::unique_ptr<icu::Collator> collator = secondaryCollator(icu::Locale::getDefault(), true);
    return *collator;
}

// Per thread too, and made anew when the default locale changed.
icu::Collator& localizedCollator() {
    thread_local std::string localeName;
    thread_local std::unique_ptr<icu::Collator> collator;
    const icu::Locale& locale = icu::Locale::getDefault();
    // The name is kept as a copy to compare with on the next call, so the collator is rebuilt only
    // when the locale differs.
    if (!collator || localeName != locale.getName()) {
        collator = secondaryCollator(locale, false);
        localeName = locale.getName();
    }
    return *collator;
}

// Any mode but UNORM2_COMPOSE gets the decomposing instance. ICU owns both instances, so the
// reference stays valid and must not be deleted.
const icu::Normalizer2& normalizer(UNormalization2Mode mode) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* made =
        mode == UNORM2_COMPOSE ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || made == nullptr) throw std::runtime_error("ICU normalization data is unavailable");
    return *made;
}

icu::UnicodeString normalized(const icu::UnicodeString& text, UNormalization2Mode mode) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = normalizer(mode).normalize(text, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not normalize a text");
    return result;
}

// Unicode's canonical caseless form: decompose, fold, decompose again (folding can undo the
// first decomposition's order).
icu::UnicodeString canonicalCaseless(std::string_view text) {
    icu::UnicodeString folded = normalized(fromUtf8(text), UNORM2_DECOMPOSE);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return normalized(folded, UNORM2_DECOMPOSE);
}

}  // namespace

// A precomposed "É" equals "e" followed by a combining acute accent, since both reduce to the same
// decomposed, folded text.
bool equalsIgnoringCaseCanonically(std::string_view a, std::string_view b) {
    return canonicalCaseless(a) == canonicalCaseless(b);
}

std::string nfcNormalized(std::string_view text) {
    std::string out;
    normalized(fromUtf8(text), UNORM2_COMPOSE).toUTF8String(out);
    return out;
}

// Folds case without normalizing, so precomposed and decomposed spellings of one accented letter
// stay different.
bool equalsIgnoringCaseLiterally(std::string_view a, std::string_view b) {
    return fromUtf8(a).caseCompare(fromUtf8(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string lowercased(std::string_view text) {
    std::string out;
    // The root locale keeps the result the same for every user; under Turkish rules "I" would
    // become a dotless i.
    fromUtf8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = localizedCollator().compare(fromUtf8(a), fromUtf8(b), status);
    // A failed comparison reads as a tie, so 0 does not prove the texts equal.
    if (U_FAILURE(status)) return 0;
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

int finderCompare(std::string_view a, std::string_view b) {
    const icu::UnicodeString left = fromUtf8(a);
    const icu::UnicodeString right = fromUtf8(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = finderCollator().compare(left, right, status);
    if (U_SUCCESS(status) && result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
    // Reached on a collation tie or failure. "A" and "a" tie at secondary strength, then 0x41 <
    // 0x61 puts "A" first; 0 is left for texts identical after conversion.
    const int raw = left.compareCodePointOrder(right);
    return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

}  // namespace kestrune
