#include "app/ExportFileStem.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kestrune {

namespace {

// Letters, marks and digits in Unicode's sense: names in any script stay readable.
bool keepsScalar(UChar32 c) {
    if (c == '-' || c == '_') return true;
    switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

// The last component of a path as a file browser names it: trailing slashes do not count, and a
// name that begins with its only dot has no extension.
std::string_view fileStem(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return {};
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (const auto dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
    return path;
}

}  // namespace

std::string exportFileStem(std::string_view displayName) {
    const std::string_view stem = fileStem(displayName);
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(stem.data(), static_cast<std::int32_t>(stem.size())));
    icu::UnicodeString kept;
    std::size_t scalars = 0;
    for (std::int32_t i = 0; i < unicode.length() && scalars < maxExportFileStemScalars;
         i = unicode.moveIndex32(i, 1), ++scalars) {
        const UChar32 c = unicode.char32At(i);
        kept.append(keepsScalar(c) ? c : UChar32('-'));
    }
    std::string result;
    kept.toUTF8String(result);
    return result.empty() ? "LivePhoto" : result;
}

}  // namespace kestrune
