#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Which album of which account an album identifier names. The identifier handed outside is
// "v1." + Base64(account) + "." + "personalAlbum" or "sharedAlbum" + "." + Base64(album), in
// standard Base64 with padding, so that any server identifier survives the dots.
struct KestruneAlbumKey {
    // Longer identifiers are refused before they are looked at.
    static constexpr std::size_t maxIdentifierBytes = 8192;

    std::string accountID;
    bool isShared = false;
    std::string albumID;

    std::string identifier() const;

    // The key `identifier` names when it is a canonical identifier of `accountID`'s albums; none
    // for anything else (another account, an unknown kind, an empty album, any other spelling
    // of the same bytes).
    static std::optional<KestruneAlbumKey> fromIdentifier(std::string_view identifier, std::string_view accountID);

    bool operator==(const KestruneAlbumKey&) const = default;
};

}  // namespace kestrune
