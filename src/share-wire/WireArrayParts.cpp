#include "share-wire/WireArrayParts.hpp"

namespace kestrune {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<WireArraySpan> locateWireArrayMember(std::string_view body, std::string_view key) {
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < body.size() && isSpace(body[at])) ++at;
    };
    // Past the string that starts at `at`; false when it does not end. `escaped` tells whether it
    // held a backslash.
    const auto skipString = [&](bool& escaped) {
        escaped = false;
        for (++at; at < body.size(); ++at) {
            if (body[at] == '\\') {
                escaped = true;
                ++at;
            } else if (body[at] == '"') {
                ++at;
                return true;
            }
        }
        return false;
    };

    skipSpace();
    if (at >= body.size() || body[at] != '{') return std::nullopt;
    ++at;
    std::optional<WireArraySpan> found;
    // Inside the top-level object, a member at a time: its key, a colon, then its value, skipped
    // by nesting (or, for the key's array, with its element commas noted).
    for (;;) {
        skipSpace();
        if (at >= body.size()) return std::nullopt;
        if (body[at] == '}') break;
        if (body[at] != '"') return std::nullopt;
        const std::size_t keyStart = at + 1;
        bool escaped = false;
        if (!skipString(escaped)) return std::nullopt;
        const std::string_view name = body.substr(keyStart, at - 1 - keyStart);
        // An escape may spell the key some other way: the plain reading cannot tell.
        if (escaped) return std::nullopt;
        const bool isKey = name == key;
        if (isKey && found) return std::nullopt;
        skipSpace();
        if (at >= body.size() || body[at] != ':') return std::nullopt;
        ++at;
        skipSpace();
        if (at >= body.size()) return std::nullopt;
        if (isKey && body[at] != '[') return std::nullopt;
        WireArraySpan span;
        span.open = at;
        std::size_t depth = 0;
        for (; at < body.size(); ++at) {
            const char c = body[at];
            if (c == '"') {
                if (!skipString(escaped)) return std::nullopt;
                --at;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0) break;
                if (--depth == 0) {
                    ++at;
                    break;
                }
            } else if (depth == 0 && c == ',') {
                break;
            } else if (isKey && depth == 1 && c == ',') {
                span.commas.push_back(at);
            }
        }
        if (isKey) {
            if (at == 0 || body[at - 1] != ']') return std::nullopt;
            span.close = at - 1;
            found = std::move(span);
        }
        skipSpace();
        if (at >= body.size()) return std::nullopt;
        if (body[at] == ',') {
            ++at;
            continue;
        }
        if (body[at] != '}') return std::nullopt;
        break;
    }
    return found;
}

}  // namespace kestrune
