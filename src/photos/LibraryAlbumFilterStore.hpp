#pragma once

#include "photos/LibraryAlbumFilter.hpp"
#include "platform/settings/UserDefaults.hpp"

#include <optional>
#include <string>

namespace kestrune {

// "library.photos.albumFilter.v1." and the first 12 bytes of the SHA-256 of the account id in
// lower-case hexadecimal, so the id itself never appears in the settings file.
std::string albumFilterDefaultsKey(const std::string& accountID);

// The account's stored filter; empty without an account, without an entry, or for an entry that
// is not an array of strings. Tokens the client would refuse are left out.
LibraryAlbumFilter loadAlbumFilter(const std::optional<std::string>& accountID,
                                      const UserDefaults& defaults = UserDefaults::standard());

// Stores the tokens sorted, or removes the entry for an empty filter; writes nothing without an
// account. Returns false when the settings file could not be written: the caller keeps the filter
// in memory and goes on.
bool saveAlbumFilter(const LibraryAlbumFilter& filter, const std::optional<std::string>& accountID,
                     UserDefaults& defaults = UserDefaults::standard());

}  // namespace kestrune
