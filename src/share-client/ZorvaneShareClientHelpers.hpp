#pragma once

#include "platform/net/Url.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune {

// The MIME type sent with an upload, by the lower-cased last extension of the file name;
// "application/octet-stream" for anything not in the table.
std::string uploadMIMEType(const std::filesystem::path& file);

// SHA-256 of `length` bytes of `file` from `offset`, read again in pieces of at most 1 MiB, as
// 64 lower-case hex digits. A file that ends early throws
// ZorvaneShareError::integrity("local file changed or ended during upload"); open, seek and read
// failures are thrown as they are; a length of 0 hashes nothing. Checks cancellation per piece.
std::string sha256Hex(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length);
// The same read through the caller's (non-empty) buffer, a piece of its size at a time.
std::string sha256Hex(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
                      std::span<std::uint8_t> buffer);

// A server-given name made safe as one file name: split at / : \ ? % * | " < > and NUL, empty
// pieces dropped, the rest joined with "-"; "Original" when nothing is left or only "." or "..".
// A name longer than 246 bytes (255 less the download's 9-byte prefix) is cut at a UTF-8
// boundary, keeping a short extension.
std::string sanitizedDownloadFilename(std::string_view name);

// The size of an existing file; absent when it is missing or cannot be examined.
std::optional<std::int64_t> existingFileSize(const std::filesystem::path& file);

// The signed target of an original download must be https, without user or password, on the
// service's default host or its media host (port and path are not looked at). Throws
// ZorvaneShareError::invalidResponse("unexpected original download redirect").
void validateOriginalDownloadRedirect(const Url& url, std::string_view defaultHost, std::string_view mediaHost);

// The signed streaming address of an item: https, on the service's media host (compared without
// case), with a path under "/media/view/" (case-sensitive). The port, the query and user
// information are not looked at.
bool isAllowedStreamRedirect(const Url& url, std::string_view mediaHost);

// The first of "upload_not_open", "upload_not_found" and "upload_key_conflict" that the
// lower-cased server message contains.
std::optional<std::string> knownUploadErrorCode(std::string_view message);

}  // namespace kestrune
