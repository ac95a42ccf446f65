#pragma once

#include "app/KestruneAlbumCatalog.hpp"
#include "share-client/ZorvaneShareCredentialFence.hpp"

#include <functional>
#include <optional>

namespace kestrune {

class MainExecutor;
struct ShareServices;

// Loads the signed-in account's albums for one intent call, with a client of its own bound to the
// saved session cookie; the windows' clients and models are never touched. Blocks its worker
// thread and honours the current task's cancellation.
class KestruneIntentCatalogLoader {
public:
    // True while protected data may not be read; checked before the keychain is.
    using LockProbe = std::function<bool()>;

    struct Loaded {
        KestruneAlbumCatalog catalog;
        // The saved cookie the load used, so that a later check sees a sign-in made meanwhile.
        ZorvaneShareCredentialFence credentialFence;
    };

    // `services` must outlive the loader.
    KestruneIntentCatalogLoader(ShareServices& services, LockProbe isLocked)
        : services_(services), isLocked_(std::move(isLocked)) {}

    // Throws KestruneIntentError (unlockRequired, signInRequired), the client's errors and
    // CancellationError. `main` receives what the client posts for its owner.
    Loaded load(MainExecutor& main) const;
    // Throws unlockRequired while locked, signInRequired once the saved session is not the one
    // the catalog was loaded with.
    void validate(const Loaded& loaded) const;

private:
    std::optional<std::string> savedCookieValue() const;

    ShareServices& services_;
    LockProbe isLocked_;
};

}  // namespace kestrune
