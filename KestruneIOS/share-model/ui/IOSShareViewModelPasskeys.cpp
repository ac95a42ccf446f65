// The passkey side of the sharing model: the account's passkey list, revoking, and the account
// website where passkeys are created.
#include "share-model/ui/IOSShareViewModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"

#include <algorithm>

namespace kestrune {

void IOSShareViewModel::loadPasskeys(Completion completion) {
    if (!isConnected_) {
        if (completion) completion(std::make_exception_ptr(ZorvaneShareError::notAuthenticated()));
        return;
    }
    const std::uint64_t generation = accountGeneration_;
    auto result = std::make_shared<std::vector<ZorvanePasskeySummary>>();
    startDirect([result](ZorvaneShareClient& client) { *result = client.passkeys(); },
                [this, generation, result, completion](std::exception_ptr error) {
                    // Another account's (or a signed-out) model must not receive this list.
                    if (!error && !(isConnected_ && accountGeneration_ == generation)) {
                        error = std::make_exception_ptr(CancellationError());
                    }
                    if (!error) {
                        setPasskeys(std::move(*result));
                        saveLastAccountPasskeyState();
                    }
                    if (completion) completion(error);
                });
}

void IOSShareViewModel::addPasskey(ShareResultHandler<ZorvanePasskeySummary> handler) {
    ShareResult<ZorvanePasskeySummary> result;
    result.error = isConnected_ ? std::make_exception_ptr(ZorvanePasskeyError::unsupported())
                                : std::make_exception_ptr(ZorvaneShareError::notAuthenticated());
    if (handler) handler(std::move(result));
}

void IOSShareViewModel::revokePasskey(const ZorvanePasskeySummary& passkey, Completion completion) {
    if (!isConnected_) {
        if (completion) completion(std::make_exception_ptr(ZorvaneShareError::notAuthenticated()));
        return;
    }
    const std::uint64_t generation = accountGeneration_;
    const std::string id = passkey.id;
    startDirect([id](ZorvaneShareClient& client) { client.revokePasskey(id); },
                [this, generation, id, completion](std::exception_ptr error) {
                    // The server has revoked it either way; only the account it belonged to
                    // still shows it, and only that account's record may change.
                    if (!error && isConnected_ && accountGeneration_ == generation) {
                        auto remaining = passkeys_;
                        std::erase_if(remaining, [&](const ZorvanePasskeySummary& summary) { return summary.id == id; });
                        setPasskeys(std::move(remaining));
                        saveLastAccountPasskeyState();
                    }
                    if (completion) completion(error);
                });
}

void IOSShareViewModel::saveLastAccountPasskeyState() {
    if (!authenticatedAccountID_) return;
    const std::string& accountID = *authenticatedAccountID_;
    std::string username = accountID;
    if (authenticatedUsername_) {
        username = *authenticatedUsername_;
    } else if (const auto lastAccount = ZorvaneShareLastAccount::load(services_.keychain);
               lastAccount && lastAccount->accountID == accountID) {
        username = lastAccount->username;
    }
    ZorvaneShareLastAccount::save(services_.keychain, accountID, username, !passkeys_.empty());
}

void IOSShareViewModel::openAccountWebsite() {
    std::string address;
    try {
        address = client().origin().appendingPathSegment("account").toString();
    } catch (...) {
        return;  // no usable settings, no website to open
    }
    // The browser may take a moment to answer; the main thread does not wait for it.
    SystemBrowser& browser = services_.systemBrowser;
    pruneParkedTasks();
    parked_.push_back(std::make_unique<Task<void>>(Task<void>::detached([&browser, address] { browser.open(address); })));
}

}  // namespace kestrune
