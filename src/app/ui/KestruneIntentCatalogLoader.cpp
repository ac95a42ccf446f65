/*
 * Builds the album catalogue of the saved sign-in by connecting a share client with the stored
 * cookie and fetching the library. load() checks the lock before and after the network work, and
 * validate() compares the cookie now stored with the one used, so a lock or a change of sign-in
 * seen by these checks makes the load throw instead of returning a catalogue.
 */
#include "app/ui/KestruneIntentCatalogLoader.hpp"

#include "app/KestruneIntentError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-client/ZorvaneShareSessionSource.hpp"
#include "share-model/ui/ShareServices.hpp"

namespace kestrune {

// The vault is read anew on each call, so validate() sees the sign-in as it is now.
std::optional<std::string> KestruneIntentCatalogLoader::savedCookieValue() const {
    try {
        if (auto cookie = services_.vault().load()) return cookie->value;
    } catch (const std::exception&) {
        // A keychain that does not answer is the same as no saved sign-in.
    }
    return std::nullopt;
}

KestruneIntentCatalogLoader::Loaded KestruneIntentCatalogLoader::load(MainExecutor& main) const {
    // Checked before the vault is read, so a locked application gets no further.
    if (isLocked_()) throw KestruneIntentError::unlockRequired();
    checkCancellation();
    std::optional<HttpCookie> cookie;
    try {
        cookie = services_.vault().load();
    } catch (const std::exception&) {
    }
    // A vault that throws leaves `cookie` empty and ends here as well.
    if (!cookie) throw KestruneIntentError::signInRequired();

    ZorvaneShareClient client(ZorvaneShareClient::Dependencies{services_.settings(), services_.sessionConfiguration,
                                                               services_.vault(), services_.sharedCookies,
                                                               services_.webViewCookies, main, services_.clock},
                              *cookie);
    const auto spaces = client.connect(ZorvaneShareSessionSource::saved());
    const std::string accountID = client.currentAccountID();
    const auto bootstrap = client.libraryBootstrap();
    // The account could change while the library is fetched; its albums must not be filed under
    // another account's ID.
    if (client.currentAccountID() != accountID) throw KestruneIntentError::signInRequired();
    checkCancellation();
    if (isLocked_()) throw KestruneIntentError::unlockRequired();

    std::vector<KestruneAlbumCatalog::PersonalAlbum> personal;
    personal.reserve(bootstrap.personalAlbums.size());
    for (const auto& album : bootstrap.personalAlbums) personal.push_back({album.id, album.name, album.createdAt});
    std::vector<KestruneAlbumCatalog::Space> listed;
    listed.reserve(spaces.size());
    for (const auto& space : spaces) listed.push_back({space.id, space.name, space.kind});
    // The fence takes the cookie read at the start, not a fresh one, so that validate() can notice
    // a sign-in replaced meanwhile.
    Loaded loaded{KestruneAlbumCatalog::build(accountID, personal, listed), ZorvaneShareCredentialFence(cookie->value)};
    validate(loaded);
    return loaded;
}

void KestruneIntentCatalogLoader::validate(const Loaded& loaded) const {
    if (isLocked_()) throw KestruneIntentError::unlockRequired();
    if (!loaded.credentialFence.matches(savedCookieValue())) throw KestruneIntentError::signInRequired();
}

}  // namespace kestrune
