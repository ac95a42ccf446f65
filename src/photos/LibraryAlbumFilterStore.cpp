/*
 * Keeps one album filter per account in the user defaults. Loading and saving derive the same key
 * from the account id, so accounts don't see each other's filter. An absent or empty id counts as
 * no account: loading gives an empty filter and saving succeeds without writing.
 */
#include "photos/LibraryAlbumFilterStore.hpp"

#include "platform/crypto/Sha256.hpp"

#include <filesystem>
#include <vector>

namespace kestrune {

namespace {

bool isAccount(const std::optional<std::string>& accountID) { return accountID && !accountID->empty(); }

}  // namespace

std::string albumFilterDefaultsKey(const std::string& accountID) {
    const Sha256Digest digest =
        Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(accountID.data()), accountID.size()));
    // Twelve bytes give 24 hexadecimal digits. Changing the prefix or the length would orphan the
    // filters already stored.
    return "library.photos.albumFilter.v1." + hexLower(std::span(digest).first(12));
}

LibraryAlbumFilter loadAlbumFilter(const std::optional<std::string>& accountID, const UserDefaults& defaults) {
    if (!isAccount(accountID)) return {};
    const auto stored = defaults.stringArray(albumFilterDefaultsKey(*accountID));
    if (!stored) return {};
    // Stored tokens are checked again on the way in, and the set drops duplicates.
    return sendableAlbumFilter(LibraryAlbumFilter(stored->begin(), stored->end()));
}

bool saveAlbumFilter(const LibraryAlbumFilter& filter, const std::optional<std::string>& accountID,
                     UserDefaults& defaults) {
    if (!isAccount(accountID)) return true;
    const std::string key = albumFilterDefaultsKey(*accountID);
    try {
        if (filter.empty()) {
            defaults.remove(key);
        } else {
            // A std::set already iterates in ascending order.
            defaults.setStringArray(key, std::vector<std::string>(filter.begin(), filter.end()));
        }
        return true;
    } catch (const std::filesystem::filesystem_error&) {
        // Only file system errors become false; other exceptions reach the caller.
        return false;
    }
}

}  // namespace kestrune
