/*
 * Reads the facts of an upload's file, derives the keys that identify the upload, and hashes the
 * file's content. Both looks at the file go through statFile, so they apply the same rules. The
 * lock key is readable joined text, while the source and content keys are digests from
 * uploadIdentityKey.
 */
#include "transfers/ZorvaneUploadIdentity.hpp"

#include "archive/DigestFileHelpers.hpp"
#include "archive/KestruneError.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/files/SafeFile.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "transfers/ZorvaneUploadIdentifiers.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

ZorvaneUploadFileFacts statFile(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        throw fs::filesystem_error("Cannot read file attributes", file, std::error_code(errno, std::system_category()));
    }
    if (!S_ISREG(info.st_mode)) throw ZorvaneShareError::unsupportedFile();
    ZorvaneUploadFileFacts facts;
    facts.size = static_cast<std::int64_t>(info.st_size);
    facts.name = lastPathComponent(file);
    // Nanoseconds are cut to whole milliseconds: 12 s and 345,678,901 ns give 12,345.
    facts.modificationMs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return facts;
}

}  // namespace

ZorvaneUploadFileFacts inspectUploadFile(const fs::path& file) { return statFile(file); }

ZorvaneUploadFileFacts recheckUploadFile(const fs::path& file, std::optional<std::int64_t> earlierSize) {
    ZorvaneUploadFileFacts facts = statFile(file);
    // Size is the one fact compared; a new modification time raises no error and reaches the
    // caller in the returned facts.
    if (facts.size != earlierSize.value_or(0)) {
        throw ZorvaneShareError::integrity("local file size changed before upload");
    }
    return facts;
}

std::string uploadLockKey(ZorvaneUploadSourceKind kind, const std::string& spaceID,
                          const std::optional<std::string>& parentID, const std::string& locator) {
    const char* prefix = kind == ZorvaneUploadSourceKind::photoAsset ? "photos:" : "file:";
    // An absent parent leaves an empty field, the same as an empty parent id: a file in space "s1"
    // with locator "x" gives "file:s1::x".
    return prefix + spaceID + ":" + parentID.value_or(std::string()) + ":" + locator;
}

std::string uploadSourceKey(const std::string& spaceID, const std::optional<std::string>& parentID,
                            ZorvaneUploadSourceKind kind, const std::string& locator, std::int64_t size,
                            const std::string& name) {
    // The order of the parts and their text forms are part of the digest, so changing either
    // changes the key of the same upload.
    return uploadIdentityKey({spaceID, parentID.value_or(std::string()), std::string(toString(kind)), locator,
                              std::to_string(size), name});
}

std::string uploadContentKey(const std::string& spaceID, const std::optional<std::string>& parentID,
                             const std::string& wholeSha256, std::int64_t size) {
    // Kind, locator and name are left out, so equal content from two sources gets one key per
    // destination.
    return uploadIdentityKey({spaceID, parentID.value_or(std::string()), wholeSha256, std::to_string(size)});
}

std::string hashUploadFile(const fs::path& file) {
    // This buffer lives for one call; a caller with a buffer to reuse takes the other overload.
    std::vector<std::uint8_t> buffer(kVessaChunkSize);
    return hashUploadFile(file, buffer);
}

std::string hashUploadFile(const fs::path& file, std::span<std::uint8_t> buffer) {
    try {
        const FileDescriptor fd = openForReading(file);
        // Examining the open descriptor instead of the path ties the type and size to the very
        // file being read, even if the path is replaced meanwhile.
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) {
            throw fs::filesystem_error("Cannot read file attributes", file,
                                       std::error_code(errno, std::system_category()));
        }
        // A negative size must be refused before the cast to unsigned below.
        if (!S_ISREG(info.st_mode) || info.st_size < 0) {
            throw KestruneError::ioFailure("Expected a regular file at " + lastPathComponent(file) + ".");
        }
        return sha256Hex(fd.get(), file, 0, static_cast<std::uint64_t>(info.st_size), buffer);
    } catch (const KestruneError& error) {
        // The archive helpers speak of cancellation in their own error; here it must stay a
        // cancellation, never a sign that the source is unreadable.
        if (error.errorCase() == KestruneError::Case::operationCancelled) throw CancellationError();
        throw;
    }
}

}  // namespace kestrune
