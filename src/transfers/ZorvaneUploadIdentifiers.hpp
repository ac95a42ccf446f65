#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Lower-case hex of `byteCount` bytes from the secure generator (two digits a byte). A generator
// failure throws: an id is never made from a weaker source.
std::string randomHex(std::size_t byteCount);

// The identity of a list of parts: joined with one NUL between neighbours, hashed with SHA-256,
// 64 lower-case hex digits. The NUL keeps ["a", "b"] apart from ["ab"] and ["a", "", "b"].
std::string uploadIdentityKey(const std::vector<std::string>& parts);

// Whether a failed chunk says the server no longer holds the upload open: status 404, or the
// code "upload_not_open" or "upload_not_found" ("upload_key_conflict" is not such a failure).
bool isUploadGoneFailure(std::optional<int> status, const std::optional<std::string>& code);

// Whether a server id can stand as one segment of a request path: every character is encoded
// there, but empty, "." and ".." would name no resource or another one.
bool isPathSegmentID(std::string_view id);

}  // namespace kestrune
