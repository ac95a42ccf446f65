#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

// What a library download-link create asks for, as 64 lower-case hex digits: the SHA-256 of the
// compact, key-sorted JSON {"expires_in", "item_ids", "kind": "library", "label", "space_id": ""}.
// `itemIDs` are the de-duplicated ids in the caller's order. nlohmann::json's error for text
// that is not UTF-8 is thrown.
std::string downloadLinkFingerprint(const std::vector<std::string>& itemIDs, const std::string& label,
                                    std::int64_t expiresIn);

// The ids in order, each only at its first occurrence.
std::vector<std::string> uniqueInOrder(const std::vector<std::string>& ids);

}  // namespace kestrune
