#pragma once

#include "media-cache/ui/ZorvaneSharePreviewFetcher.hpp"
#include "share-model/ui/ShareResult.hpp"
#include "sign-in/ZorvanePasskeySummary.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class ShareOperationStatus;
class ZorvaneShareClient;
class ZorvaneWebPasskeyLoginClient;

// A window's session with the sharing server: whether it is signed in, as whom and in which
// account generation, the account's passkeys, and the calls that sign in, restore and sign out.
// Beside it, the status of the one operation that runs at a time. Main thread only; the sharing
// model implements it, and views and feature models that need only the session depend on this.
class ShareSession : public ZorvaneSharePreviewFetcher {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareOperationStatus.hpp")
    QML_ELEMENT
    QML_UNCREATABLE("Implemented by the sharing model")
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(quint64 accountGeneration READ accountGeneration NOTIFY accountGenerationChanged)
    Q_PROPERTY(QString authenticatedAccountID READ authenticatedAccountIDText NOTIFY authenticatedAccountIDChanged)
    Q_PROPERTY(QString authenticatedUsername READ authenticatedUsernameText NOTIFY authenticatedUsernameChanged)
    Q_PROPERTY(bool didAttemptAutomaticSessionRestore READ didAttemptAutomaticSessionRestore NOTIFY
                   didAttemptAutomaticSessionRestoreChanged)
    Q_PROPERTY(kestrune::ShareOperationStatus* operationStatus READ operationStatus CONSTANT)

public:
    using Completion = ShareCompletion;

    explicit ShareSession(QObject* parent = nullptr);

    bool isConnected() const final { return isConnected_; }
    quint64 accountGeneration() const final { return accountGeneration_; }
    const std::optional<std::string>& authenticatedAccountID() const final { return authenticatedAccountID_; }
    const std::optional<std::string>& authenticatedUsername() const { return authenticatedUsername_; }
    bool didAttemptAutomaticSessionRestore() const { return didAttemptAutomaticSessionRestore_; }
    const std::vector<ZorvanePasskeySummary>& passkeys() const { return passkeys_; }
    // A child of the session, so that it outlives every view bound to the session.
    ShareOperationStatus* operationStatus() const { return status_; }
    // Whether the one operation runs.
    bool isBusy() const;

    // The window's sharing client, made on first use; throws ZorvaneShareSettingsError when the
    // installed settings cannot be used (the next use tries again).
    virtual ZorvaneShareClient& client() = 0;
    // The passkey sign-in in the desktop's browser, made on first use; throws like client().
    virtual ZorvaneWebPasskeyLoginClient& webPasskeyLoginClient() = 0;
    // Restores the saved session once per launch, unless signed in or busy.
    Q_INVOKABLE virtual void restoreSavedSession() = 0;
    Q_INVOKABLE virtual void resetToSignedOut() = 0;
    // Ends the session at the server, then resets to signed out.
    Q_INVOKABLE virtual void signOut() = 0;
    // The service's account page in the desktop's browser; also while signed out.
    Q_INVOKABLE virtual void openAccountWebsite() = 0;
    // The last account signed in on this device, which the sign-in sheet greets.
    virtual std::optional<ZorvaneShareLastAccount> lastAccount() const = 0;
    // Passkeys: sign-in in the desktop's browser, the account's list, adding and revoking.
    virtual void signInWithPasskey(Completion completion) = 0;
    virtual void loadPasskeys(Completion completion) = 0;
    virtual void addPasskey(ShareResultHandler<ZorvanePasskeySummary> handler) = 0;
    virtual void revokePasskey(const ZorvanePasskeySummary& passkey, Completion completion) = 0;

    QString authenticatedAccountIDText() const;
    QString authenticatedUsernameText() const;

Q_SIGNALS:
    void isConnectedChanged();
    void accountGenerationChanged();
    void authenticatedAccountIDChanged();
    void authenticatedUsernameChanged();
    void didAttemptAutomaticSessionRestoreChanged();
    void passkeysChanged();

protected:
    // Written by the implementation, which keeps its own mirrors in step and emits the signals.
    bool isConnected_ = false;
    std::uint64_t accountGeneration_ = 0;
    std::optional<std::string> authenticatedAccountID_;
    std::optional<std::string> authenticatedUsername_;
    bool didAttemptAutomaticSessionRestore_ = false;
    std::vector<ZorvanePasskeySummary> passkeys_;
    ShareOperationStatus* const status_;
};

}  // namespace kestrune
