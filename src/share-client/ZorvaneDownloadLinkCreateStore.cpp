/*
 * Keeps one small JSON record on disk that pairs a request fingerprint with a random key. A lookup
 * returns the stored key on a match and otherwise writes a new pair over the old one, while the
 * other operations delete the file. The file is the only state: nothing is cached in memory, and
 * mutex_ keeps a read and the write or delete that follows it together for callers of the same
 * object.
 */
#include "share-client/ZorvaneDownloadLinkCreateStore.hpp"

#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"

#include <nlohmann/json.hpp>

#include <optional>

#include <unistd.h>

namespace kestrune {

namespace {

constexpr std::uint64_t maxRecordBytes = 64 * 1024;

struct Pending {
    std::string fingerprint;
    std::string clientKey;
};

// A missing, unreadable or malformed file counts as no record.
std::optional<Pending> readPending(const std::filesystem::path& file) {
    try {
        const std::vector<std::uint8_t> bytes = readSmallFile(file, maxRecordBytes);
        // The last argument turns parse exceptions off: bad JSON gives a discarded value, which is
        // not an object and so ends at the next check.
        const nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!value.is_object()) return std::nullopt;
        const auto fingerprint = value.find("fingerprint");
        const auto clientKey = value.find("clientKey");
        if (fingerprint == value.end() || clientKey == value.end() || !fingerprint->is_string() ||
            !clientKey->is_string()) {
            return std::nullopt;
        }
        return Pending{fingerprint->get<std::string>(), clientKey->get<std::string>()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// unlink, not remove: whatever else sits at that name (a folder) is not ours to delete.
void removeRecordFile(const std::filesystem::path& file) { ::unlink(file.c_str()); }

}  // namespace

ZorvaneDownloadLinkCreateStore::ZorvaneDownloadLinkCreateStore(std::filesystem::path directory)
    : url_(directory / "pending-download-link.json") {
    try {
        createPrivateDirectories(directory);
    } catch (const std::exception&) {
        // Each operation then fails on its own and falls back to fresh keys.
    }
}

std::filesystem::path ZorvaneDownloadLinkCreateStore::defaultDirectory() {
    return DirectoryRoots::shared().uploadStateFolder();
}

std::string ZorvaneDownloadLinkCreateStore::clientKey(const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    // A key of any other length counts as no match, so such a record is replaced below instead of
    // being handed out.
    if (auto pending = readPending(url_); pending && pending->fingerprint == fingerprint &&
                                          pending->clientKey.size() == 32) {
        return pending->clientKey;
    }
    // 16 bytes give 32 hex digits, the length checked above; another size here would make the
    // stored key miss on the next call.
    std::string key = hexLower(secureRandomBytes(16));
    try {
        const nlohmann::json record = {{"fingerprint", fingerprint}, {"clientKey", key}};
        writeFileAtomically(url_, record.dump());
    } catch (const std::exception&) {
        // Nothing persists; the key still serves this attempt.
    }
    return key;
}

void ZorvaneDownloadLinkCreateStore::clear(const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    // Read under the same lock as the removal, so a clientKey call on this object cannot put
    // another record there in between.
    const auto pending = readPending(url_);
    if (!pending || pending->fingerprint != fingerprint) return;
    removeRecordFile(url_);
}

void ZorvaneDownloadLinkCreateStore::removeAll() {
    std::lock_guard lock(mutex_);
    removeRecordFile(url_);
}

}  // namespace kestrune
