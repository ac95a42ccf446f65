#pragma once

#include <filesystem>
#include <mutex>
#include <string>

namespace kestrune {

// Keeps on disk the client key of the one download-link creation whose outcome may still be
// open on the server, tied to a fingerprint of what was asked. Asking again for the same
// fingerprint gives the same key, so a repeated create is recognised by the server instead of
// making a second link. File errors never reach the caller: without a usable file every call
// simply gets a fresh key. Thread-safe.
class ZorvaneDownloadLinkCreateStore {
public:
    // Creates `directory` (ignoring a failure) and keeps its record in
    // "pending-download-link.json" there.
    explicit ZorvaneDownloadLinkCreateStore(std::filesystem::path directory);

    // The application's transfer-state folder: <data home>/KestruneIOS/upload-state.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& fileURL() const { return url_; }

    // The pending key when the record holds `fingerprint` and a key of 32 characters; otherwise
    // a new key (16 random bytes as 32 lower-case hex digits) that replaces the record.
    std::string clientKey(const std::string& fingerprint);
    // Removes the record only when it holds `fingerprint`.
    void clear(const std::string& fingerprint);
    // Removes the record whatever it holds (sign-out).
    void removeAll();

private:
    const std::filesystem::path url_;
    std::mutex mutex_;
};

}  // namespace kestrune
