#include "media-cache/ZorvaneShareMetadataCacheKey.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kestrune {

using nlohmann::json;

json toJson(const ZorvaneShareMetadataCacheKey& key) {
    return {{"accountID", key.accountID}, {"itemID", key.itemID}, {"revision", key.revision}};
}

ZorvaneShareMetadataCacheKey zorvaneShareMetadataCacheKeyFromJson(const json& value) {
    const auto text = [&](const char* name) {
        const auto found = value.find(name);
        if (found == value.end() || !found->is_string()) throw std::invalid_argument(std::string("key.") + name);
        return found->get<std::string>();
    };
    if (!value.is_object()) throw std::invalid_argument("key");
    return {text("accountID"), text("itemID"), text("revision")};
}

std::string ZorvaneShareMetadataCacheKey::fileNameJson() const {
    // nlohmann writes "/" as it is and never uses it inside its own escapes, so replacing every
    // solidus gives exactly the escaped form. Text that is not UTF-8 is written with U+FFFD.
    const std::string plain = toJson(*this).dump(-1, ' ', false, json::error_handler_t::replace);
    std::string text;
    text.reserve(plain.size() + 8);
    for (char c : plain) {
        if (c == '/') text.push_back('\\');
        text.push_back(c);
    }
    return text;
}

}  // namespace kestrune
