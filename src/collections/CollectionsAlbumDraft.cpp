#include "collections/CollectionsAlbumDraft.hpp"

#include <utility>

namespace kestrune {

std::optional<std::string> CollectionsAlbumDraft::restoredName(const std::map<std::string, std::string>& drafts) {
    const auto open = drafts.find(openKey);
    if (open == drafts.end() || open->second != "1") return std::nullopt;
    const auto name = drafts.find(nameKey);
    return name == drafts.end() ? std::string() : name->second;
}

void CollectionsAlbumDraft::write(std::map<std::string, std::string>& drafts, bool showing, const std::string& name) {
    if (showing) {
        // Built as strings and moved in: GCC 12 misreads assigning a literal here as an overlapping copy.
        drafts.insert_or_assign(std::string(openKey), std::string("1"));
        drafts.insert_or_assign(std::string(nameKey), name);
    } else {
        drafts.erase(openKey);
        drafts.erase(nameKey);
    }
}

namespace {

bool isBlank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `at` and its length in bytes; a byte that starts none stands for
// itself, so text that is not UTF-8 is never cut inside.
std::pair<char32_t, std::size_t> codePointAt(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (length == 1 || at + length > text.size()) return {lead, 1};
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

}  // namespace

std::optional<std::string> CollectionsAlbumDraft::nameToCreate(const std::string& typed) {
    // Unicode's white space and line breaks, not only ASCII's: a name of no-break spaces is empty too.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool found = false;
    for (std::size_t at = 0; at < typed.size();) {
        const auto [value, length] = codePointAt(typed, at);
        if (!isBlank(value)) {
            if (!found) begin = at;
            found = true;
            end = at + length;
        }
        at += length;
    }
    if (!found) return std::nullopt;
    return typed.substr(begin, end - begin);
}

}  // namespace kestrune
