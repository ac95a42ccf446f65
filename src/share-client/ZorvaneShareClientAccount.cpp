// The account endpoints of ZorvaneShareClient that need no passkey records.
#include "share-client/ZorvaneShareClient.hpp"

#include "share-wire/ZorvaneShareAnswerDecoding.hpp"

#include <nlohmann/json.hpp>

namespace kestrune {

void ZorvaneShareClient::revokePasskey(const std::string& id) {
    const std::string token = requireCsrfToken();
    executeInScope(apiURL({"api", "account", "passkeys", id, "revoke"}), "POST",
                   jsonRequestBody(nlohmann::json::object()), jsonMutationHeaders(token), 2);
}

bool ZorvaneShareClient::hasSavedSession() {
    if (isIsolated()) return true;
    const std::uint64_t generation = transport_->generation();
    bool cleanupRunning = false;
    {
        std::lock_guard lock(mutex_);
        cleanupRunning = cookieCleanupTask_ && !cookieCleanupTask_->isDone();
    }
    if (cleanupRunning) {
        waitForCookieCleanup();
        if (transport_->generation() != generation || isCurrentTaskCancelled()) return false;
    } else if (isCurrentTaskCancelled()) {
        return false;
    }

    ZorvaneShareSessionCredentials credentials;
    {
        std::lock_guard lock(mutex_);
        credentials = sessionCredentials_;
    }
    if (credentials.generation == generation && credentials.selectedCookie) {
        // The credentials of this session decide alone: an expired selection is not rescued by an
        // older copy in the keychain.
        return credentials.validCookie(generation, originCookies(transport_->session()), settings_.defaultHost(), now_())
            .has_value();
    }
    try {
        if (vault_.load()) return true;
    } catch (const ZorvaneShareSessionKeychain::Unavailable& error) {
        // Without a keyring service the session lives in memory only: none was saved.
        if (!error.isNoService()) throw;
    }
    return webViewHasSessionCookie();
}

}  // namespace kestrune
