#pragma once

// Builders of small ICC colour profiles that carry only a description tag, in the version 2
// text form (`desc`) or the version 4 multi-localized form (`mluc`). Header-only, for the tests
// and the fuzz seeds.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::testing {

namespace icc_detail {

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A 128-byte header, a one-entry tag table and the tag itself.
inline std::vector<std::uint8_t> profileWithDescTag(const std::vector<std::uint8_t>& tag) {
    std::vector<std::uint8_t> out(128, 0);
    const std::uint32_t tagOffset = 128 + 4 + 12;
    const std::uint32_t total = tagOffset + static_cast<std::uint32_t>(tag.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (24 - 8 * i));
    out[36] = 'a', out[37] = 'c', out[38] = 's', out[39] = 'p';
    put32(out, 1);
    out.insert(out.end(), {'d', 'e', 's', 'c'});
    put32(out, tagOffset);
    put32(out, static_cast<std::uint32_t>(tag.size()));
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

}  // namespace icc_detail

// Version 2: "desc", reserved, ASCII count with its NUL, the text.
inline std::vector<std::uint8_t> iccProfileV2(const std::string& description) {
    std::vector<std::uint8_t> tag = {'d', 'e', 's', 'c', 0, 0, 0, 0};
    icc_detail::put32(tag, static_cast<std::uint32_t>(description.size() + 1));
    tag.insert(tag.end(), description.begin(), description.end());
    tag.push_back(0);
    // The Unicode and ScriptCode parts that follow in real profiles, left empty.
    tag.insert(tag.end(), 4 + 4 + 2 + 1 + 67, 0);
    return icc_detail::profileWithDescTag(tag);
}

// Version 4: "mluc" with one record per (language and country, UTF-16 text); the texts are ASCII.
inline std::vector<std::uint8_t> iccProfileV4(const std::vector<std::pair<std::string, std::string>>& records) {
    std::vector<std::uint8_t> tag = {'m', 'l', 'u', 'c', 0, 0, 0, 0};
    icc_detail::put32(tag, static_cast<std::uint32_t>(records.size()));
    icc_detail::put32(tag, 12);
    std::uint32_t textOffset = 16 + 12 * static_cast<std::uint32_t>(records.size());
    std::vector<std::uint8_t> texts;
    for (const auto& [language, text] : records) {
        tag.insert(tag.end(), language.begin(), language.begin() + 4);
        icc_detail::put32(tag, static_cast<std::uint32_t>(text.size() * 2));
        icc_detail::put32(tag, textOffset + static_cast<std::uint32_t>(texts.size()));
        for (const char c : text) {
            texts.push_back(0);
            texts.push_back(static_cast<std::uint8_t>(c));
        }
    }
    tag.insert(tag.end(), texts.begin(), texts.end());
    return icc_detail::profileWithDescTag(tag);
}

}  // namespace kestrune::testing
