#include "media-cache/ZorvaneSharePreviewCacheEntry.hpp"

#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kestrune {

namespace {

// Property-list dates count from 2001-01-01T00:00:00Z.
constexpr double kSeconds1970To2001 = 978307200.0;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

std::optional<std::pair<std::int32_t, std::int32_t>> plistDate(Date date) {
    const double since2001 = date.secondsSince1970 - kSeconds1970To2001;
    if (!std::isfinite(since2001)) return std::nullopt;
    const double whole = std::floor(since2001);
    if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    auto micros = static_cast<std::int32_t>(std::llround((since2001 - whole) * 1e6));
    auto seconds = static_cast<std::int64_t>(whole);
    if (micros >= 1000000) {
        micros -= 1000000;
        seconds += 1;
        if (seconds > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    return std::pair{static_cast<std::int32_t>(seconds), micros};
}

std::optional<std::string> stringItem(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) return std::nullopt;
    std::string value(text, static_cast<std::size_t>(length));
    // Names of ours are hexadecimal. Anything beyond printable ASCII is not one of them, and a
    // property list could not even write some of it back unchanged (NUL, broken UTF-8).
    for (const char c : value) {
        if (c < 0x20 || c > 0x7e) return std::nullopt;
    }
    return value;
}

std::optional<Date> dateItem(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
    std::int32_t seconds = 0;
    std::int32_t micros = 0;
    plist_get_date_val(node, &seconds, &micros);
    // libplist hands out whole seconds rounded toward zero and the fraction as a magnitude:
    // 1.5 s before 2001 comes as (-1, 500000).
    const double fraction = static_cast<double>(micros) / 1e6;
    return Date{kSeconds1970To2001 + static_cast<double>(seconds) + (seconds < 0 ? -fraction : fraction)};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ZorvaneSharePreviewCacheEntry::encode() const {
    const auto created = plistDate(createdAt);
    const auto accessed = plistDate(accessedAt);
    if (!created || !accessed) return std::nullopt;
    PlistNode root(plist_new_dict());
    plist_dict_set_item(root.get(), "identifier", plist_new_string(identifier.c_str()));
    plist_dict_set_item(root.get(), "group", plist_new_string(group.c_str()));
    plist_dict_set_item(root.get(), "createdAt", plist_new_date(created->first, created->second));
    plist_dict_set_item(root.get(), "accessedAt", plist_new_date(accessed->first, accessed->second));
    plist_dict_set_item(root.get(), "data",
                        plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (bytes == nullptr) return std::nullopt;
    std::vector<std::uint8_t> encoded(reinterpret_cast<const std::uint8_t*>(bytes),
                                      reinterpret_cast<const std::uint8_t*>(bytes) + length);
    plist_to_bin_free(bytes);
    return encoded;
}

std::optional<ZorvaneSharePreviewCacheEntry> ZorvaneSharePreviewCacheEntry::decode(std::span<const std::uint8_t> bytes) {
    // libplist takes a 32-bit length; nothing that large is a cache entry.
    if (bytes.size() < 8 || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &parsed);
    const PlistNode root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

    ZorvaneSharePreviewCacheEntry entry;
    auto identifier = stringItem(root.get(), "identifier");
    auto group = stringItem(root.get(), "group");
    const auto created = dateItem(root.get(), "createdAt");
    const auto accessed = dateItem(root.get(), "accessedAt");
    plist_t data = plist_dict_get_item(root.get(), "data");
    if (!identifier || !group || !created || !accessed || data == nullptr || plist_get_node_type(data) != PLIST_DATA) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* payload = plist_get_data_ptr(data, &length);
    entry.identifier = std::move(*identifier);
    entry.group = std::move(*group);
    entry.createdAt = *created;
    entry.accessedAt = *accessed;
    if (payload != nullptr && length > 0) {
        entry.data.assign(reinterpret_cast<const std::uint8_t*>(payload),
                          reinterpret_cast<const std::uint8_t*>(payload) + length);
    }
    return entry;
}

}  // namespace kestrune
