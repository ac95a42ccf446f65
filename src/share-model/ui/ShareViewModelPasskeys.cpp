// The passkey side of the sharing model: the passkey sign-in, the account's passkey list,
// revoking, and the account website where passkeys are created.
#include "share-model/ui/ShareViewModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "sign-in/WebPasskeyCallbackRouter.hpp"
#include "sign-in/ZorvaneNativePasskeyEnabled.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvanePasskeyLoginClient.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"

#include <algorithm>

namespace kestrune {

ZorvaneWebPasskeyLoginClient& ShareViewModel::webPasskeyLoginClient() {
    if (!webPasskeyLoginClient_) {
        webPasskeyLoginClient_ = std::make_unique<ZorvaneWebPasskeyLoginClient>(
            client().origin(), services_.systemBrowser, services_.sessionConfiguration, WebPasskeyCallbackRouter::shared());
    }
    return *webPasskeyLoginClient_;
}

ZorvanePasskeyLoginClient& ShareViewModel::nativePasskeyLoginClient() {
    if (!nativePasskeyLoginClient_) {
        nativePasskeyLoginClient_ =
            std::make_unique<ZorvanePasskeyLoginClient>(client().origin(), services_.sessionConfiguration);
    }
    return *nativePasskeyLoginClient_;
}

void ShareViewModel::signInWithPasskey(Completion completion) {
    if (isBusy()) {
        if (completion) completion(nullptr);
        return;
    }
    // Settings that cannot be used fail the sign-in as its body would.
    ZorvaneShareClient* client = nullptr;
    ZorvaneWebPasskeyLoginClient* web = nullptr;
    std::exception_ptr setupError;
    try {
        client = &this->client();
        web = &webPasskeyLoginClient();
    } catch (...) {
        setupError = std::current_exception();
    }
    setBusy(true);
    setErrorMessage(std::nullopt);
    setStatusMessage("Opening secure passkey sign-in…");
    // An operation of the runner: a reset ends this sign-in's claim on the state, while the
    // caller still learns how the attempt ended.
    OperationRunner::Handlers<void> handlers;
    handlers.succeeded = [this] { finishPasskeySignIn(nullptr); };
    handlers.failed = [this](std::exception_ptr error) { finishPasskeySignIn(error); };
    handlers.stopped = [this] { finishPasskeySignIn(std::make_exception_ptr(CancellationError())); };
    handlers.ended = [completion](std::exception_ptr error) {
        if (completion) completion(error);
    };
    operations_.start<void>(
        [this, client, web, setupError](OperationScope& scope) {
            if (setupError) std::rethrow_exception(setupError);
            HttpCookie cookie = zorvaneNativePasskeyEnabled() ? signInWithNativePasskey() : web->signIn();
            ShareOperationContext context(*this, *client, scope);
            context.checkCancellation();
            completeSignIn(ZorvaneShareSessionSource::cookie(std::move(cookie)), &context);
        },
        std::move(handlers));
}

HttpCookie ShareViewModel::signInWithNativePasskey() {
    throw ZorvanePasskeyError::unsupported();
}

void ShareViewModel::finishPasskeySignIn(const std::exception_ptr& error) {
    if (error) {
        bool quiet = false;
        try {
            std::rethrow_exception(error);
        } catch (const ZorvanePasskeyError& failure) {
            quiet = failure.kind() == ZorvanePasskeyError::Kind::cancelled;
        } catch (const CancellationError&) {
            quiet = true;  // a sign-out meanwhile: no failure to show
        } catch (...) {
        }
        if (quiet) {
            setStatusMessage("Not connected");
            setErrorMessage(std::nullopt);
        } else {
            setStatusMessage("Failed");
            setErrorMessage(shareErrorText(error));
        }
    }
    setBusy(false);
    setProgress(std::nullopt);
}

void ShareViewModel::loadPasskeys(Completion completion) {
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

void ShareViewModel::addPasskey(ShareResultHandler<ZorvanePasskeySummary> handler) {
    ShareResult<ZorvanePasskeySummary> result;
    if (!isConnected_) {
        result.error = std::make_exception_ptr(ZorvaneShareError::notAuthenticated());
    } else {
        // Without in-app passkeys there is no other way to create one here: the website does it.
        // With them, the registration ceremony would still need a platform authenticator.
        static_assert(!zorvaneNativePasskeyEnabled(), "passkey registration needs a platform authenticator");
        result.error = std::make_exception_ptr(ZorvanePasskeyError::unsupported());
    }
    if (handler) handler(std::move(result));
}

void ShareViewModel::revokePasskey(const ZorvanePasskeySummary& passkey, Completion completion) {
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

std::optional<ZorvaneShareLastAccount> ShareViewModel::lastAccount() const {
    return ZorvaneShareLastAccount::load(services_.keychain);
}

void ShareViewModel::saveLastAccountPasskeyState() {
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

void ShareViewModel::openAccountWebsite() {
    std::string address;
    try {
        address = client().origin().appendingPathSegment("account").toString();
    } catch (...) {
        return;  // no usable settings, no website to open
    }
    // The browser may take a moment to answer; the main thread does not wait for it.
    SystemBrowser& browser = services_.systemBrowser;
    operations_.startBeside<void>([&browser, address](OperationScope&) { browser.open(address); },
                                  OperationRunner::Handlers<void>{});
}

}  // namespace kestrune
