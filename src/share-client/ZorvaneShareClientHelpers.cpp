#include "share-client/ZorvaneShareClientHelpers.hpp"

#include "platform/text/AsciiText.hpp"

#include "platform/concurrency/TaskContext.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/SafeFile.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace kestrune {

std::string uploadMIMEType(const std::filesystem::path& file) {
    static const std::array<std::pair<std::string_view, std::string_view>, 11> table{{
        {"vessa", "application/x-kestrune-vessa"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"heic", "image/heic"},
        {"heif", "image/heif"},
        {"png", "image/png"},
        {"mov", "video/quicktime"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
    }};
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = asciiLowercased(extension);
    for (const auto& [key, type] : table) {
        if (key == extension) return std::string(type);
    }
    return "application/octet-stream";
}

std::string sha256Hex(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length) {
    constexpr std::uint64_t pieceSize = 1024 * 1024;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(pieceSize, std::max<std::uint64_t>(length, 1))));
    return sha256Hex(file, offset, length, buffer);
}

std::string sha256Hex(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
                      std::span<std::uint8_t> buffer) {
    FileDescriptor descriptor = openForReading(file);
    seekTo(descriptor.get(), offset, file);
    Sha256 hash;
    std::uint64_t remaining = length;
    while (remaining > 0) {
        checkCancellation();
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
        const std::size_t got = readSome(descriptor.get(), buffer.first(wanted), file);
        if (got == 0) throw ZorvaneShareError::integrity("local file changed or ended during upload");
        hash.update(buffer.data(), got);
        remaining -= got;
    }
    const Sha256Digest digest = hash.finish();
    return hexLower(digest);
}

namespace {

// The longest a sanitized name may be: a file name holds 255 bytes, and the download's final name
// puts 8 characters and "-" before it.
constexpr std::size_t kMaxSanitizedNameBytes = 255 - 9;
// A last "." piece longer than this is part of the name, not a type extension worth keeping.
constexpr std::size_t kMaxKeptExtensionBytes = 16;

// The first `limit` bytes of `text`, cut before a UTF-8 sequence that would not fit whole. A
// sequence has at most 3 continuation bytes: bytes that are no UTF-8 are cut where they lie.
std::string_view utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && limit - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 || cut == 0) cut = limit;
    return text.substr(0, cut);
}

}  // namespace

std::string sanitizedDownloadFilename(std::string_view name) {
    // NUL ends a name for the file system: one more separator, so nothing after it is lost.
    constexpr std::string_view separators{"/:\\?%*|\"<>\0", 11};
    std::string result;
    std::string piece;
    auto flush = [&] {
        if (piece.empty()) return;
        if (!result.empty()) result += '-';
        result += piece;
        piece.clear();
    };
    for (char c : name) {
        if (separators.find(c) != std::string_view::npos) {
            flush();
        } else {
            piece += c;
        }
    }
    flush();
    // "." and ".." name a folder, not a file: as good as no name at all.
    if (result.empty() || result == "." || result == "..") return "Original";
    if (result.size() > kMaxSanitizedNameBytes) {
        // Too long for the file system: the move to the final name would fail after the whole
        // download. Shortened, keeping the extension that says what the file is.
        const auto dot = result.rfind('.');
        std::string_view extension;
        if (dot != std::string::npos && dot > 0 && result.size() - dot <= kMaxKeptExtensionBytes) {
            extension = std::string_view(result).substr(dot);
        }
        const std::string_view stem = std::string_view(result).substr(0, result.size() - extension.size());
        result = std::string(utf8Prefix(stem, kMaxSanitizedNameBytes - extension.size())) + std::string(extension);
    }
    return result;
}

std::optional<std::int64_t> existingFileSize(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

void validateOriginalDownloadRedirect(const Url& url, std::string_view defaultHost, std::string_view mediaHost) {
    const std::string host = asciiLowercased(url.host());
    const bool trustedHost = !host.empty() && (host == asciiLowercased(defaultHost) || host == asciiLowercased(mediaHost));
    if (asciiLowercased(url.scheme()) != "https" || url.user() || url.password() || !trustedHost) {
        throw ZorvaneShareError::invalidResponse("unexpected original download redirect");
    }
}

bool isAllowedStreamRedirect(const Url& url, std::string_view mediaHost) {
    return asciiLowercased(url.scheme()) == "https" && asciiLowercased(url.host()) == asciiLowercased(mediaHost) &&
           url.path().rfind("/media/view/", 0) == 0;
}

std::optional<std::string> knownUploadErrorCode(std::string_view message) {
    const std::string lower = asciiLowercased(message);
    for (std::string_view code : {"upload_not_open", "upload_not_found", "upload_key_conflict"}) {
        if (lower.find(code) != std::string::npos) return std::string(code);
    }
    return std::nullopt;
}

}  // namespace kestrune
