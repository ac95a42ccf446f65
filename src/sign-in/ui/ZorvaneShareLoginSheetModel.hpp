#pragma once

#include "platform/ui/OperationRunner.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"
#include "sign-in/ui/ZorvaneShareLoginView.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrune {

class ShareSession;

// The sign-in sheet: passkey mode runs the window's passkey sign-in in the desktop's browser,
// password mode shows the server's login page. It opens in passkey mode when the last account had
// a passkey. The login page is shown only once an earlier session's cookies have left the web
// view's store, and only for the account generation that preparation saw. It ends exactly once:
// done (the presenter adopts the web session if the window is not connected yet), cancelled, or
// dismissed without either.
class ZorvaneShareLoginSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view that presents the sign-in sheet")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isPresentationActive READ isPresentationActive NOTIFY stateChanged)
    Q_PROPERTY(bool usePasswordSignIn READ usePasswordSignIn NOTIFY stateChanged)
    // Passkey mode.
    Q_PROPERTY(QString lastAccountText READ lastAccountText CONSTANT)
    Q_PROPERTY(bool lastAccountHasPasskey READ lastAccountHasPasskey CONSTANT)
    Q_PROPERTY(QString passkeyError READ passkeyErrorText NOTIFY stateChanged)
    Q_PROPERTY(bool isAuthenticatingWithPasskey READ isAuthenticatingWithPasskey NOTIFY stateChanged)
    Q_PROPERTY(bool continueEnabled READ continueEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool usePasswordEnabled READ usePasswordEnabled NOTIFY stateChanged)
    // Password mode.
    Q_PROPERTY(QString passwordTitle READ passwordTitle CONSTANT)
    Q_PROPERTY(QString passwordSubtitle READ passwordSubtitle CONSTANT)
    Q_PROPERTY(bool usePasskeyEnabled READ usePasskeyEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString navigationMessage READ navigationMessageText NOTIFY stateChanged)
    Q_PROPERTY(bool isSessionPrepared READ isSessionPrepared NOTIFY stateChanged)
    Q_PROPERTY(bool doneEnabled READ isSessionPrepared NOTIFY stateChanged)
    // The login page's model while it is shown; null otherwise.
    Q_PROPERTY(kestrune::ZorvaneShareLoginView* loginView READ loginView NOTIFY stateChanged)
    // Why the login page cannot be shown here (the engine cannot start); empty otherwise.
    Q_PROPERTY(QString pageFailure READ pageFailure NOTIFY stateChanged)

public:
    struct Callbacks {
        std::function<void()> onCancel;
        std::function<void()> onDone;
    };

    // Presented at once: password mode starts preparing the login page.
    ZorvaneShareLoginSheetModel(QUrl url, QString title, ShareSession& shareViewModel, Callbacks callbacks,
                                std::optional<ZorvaneShareLastAccount> lastAccount, QObject* parent = nullptr);
    ~ZorvaneShareLoginSheetModel() override;

    QString title() const { return title_; }
    bool isPresentationActive() const { return isPresentationActive_; }
    bool usePasswordSignIn() const { return usePasswordSignIn_; }
    QString lastAccountText() const;
    bool lastAccountHasPasskey() const { return lastAccount_ && lastAccount_->hasPasskey; }
    const std::optional<std::string>& passkeyError() const { return passkeyError_; }
    QString passkeyErrorText() const;
    bool isAuthenticatingWithPasskey() const { return isAuthenticatingWithPasskey_; }
    bool isStartingPasskey() const { return isStartingPasskey_; }
    bool continueEnabled() const;
    bool usePasswordEnabled() const { return !isAuthenticatingWithPasskey_ && !isStartingPasskey_; }
    QString passwordTitle() const;
    QString passwordSubtitle() const;
    bool usePasskeyEnabled() const { return continueEnabled(); }
    const std::optional<std::string>& navigationMessage() const { return navigationMessage_; }
    QString navigationMessageText() const;
    // Active, and prepared for the window's current account generation.
    bool isSessionPrepared() const;
    ZorvaneShareLoginView* loginView() const { return loginView_; }
    QString pageFailure() const { return pageFailure_; }

    // ---- Actions ----
    Q_INVOKABLE void cancelSignIn();
    // Done, and the login page's authentication signal: ends as done when the session is prepared.
    Q_INVOKABLE void handleWebAuthentication();
    Q_INVOKABLE void startPasskeySignIn();
    Q_INVOKABLE void switchToPasskey();
    Q_INVOKABLE void switchToPassword();
    // "Stop waiting": the browser gives no signal when its tab is closed, so the user ends the
    // attempt here, as their own cancel.
    Q_INVOKABLE void stopWaiting();
    Q_INVOKABLE void showNavigationMessage(const QString& text);
    // The sheet went away without Cancel or Done: its work ends, neither callback runs.
    Q_INVOKABLE void endPresentation();

Q_SIGNALS:
    void stateChanged();
    // The presenter's cue to close the sheet; the callbacks have run.
    void finished();

private:
    void prepareSession();
    void handleAccountGenerationChange();
    void finishSignIn();
    void passkeySignInEnded(std::uint64_t run, const std::exception_ptr& error);
    // Cancels the running passkey sign-in (and the browser attempt) and forgets it.
    void cancelPasskeyTask();
    void setPreparedSessionRevision(std::optional<std::uint64_t> revision);

    const QUrl url_;
    const QString title_;
    QPointer<ShareSession> shareViewModel_;
    Callbacks callbacks_;
    const std::optional<ZorvaneShareLastAccount> lastAccount_;

    std::optional<std::string> navigationMessage_;
    std::optional<std::uint64_t> preparedSessionRevision_;
    bool isPresentationActive_ = true;
    bool usePasswordSignIn_;
    bool isAuthenticatingWithPasskey_ = false;
    bool isStartingPasskey_ = false;
    std::optional<std::string> passkeyError_;
    // The running passkey sign-in, by number; a newer number (or none) means it was cancelled.
    std::optional<std::uint64_t> passkeyTask_;
    std::uint64_t passkeyRuns_ = 0;
    ZorvaneShareLoginView* loginView_ = nullptr;
    QString pageFailure_;
    // The current preparation, by number: a mode change or the end makes older ones stale.
    std::uint64_t preparation_ = 0;
    // Waits for the last session's cookie clean-up; last, so it is stopped and joined first.
    OperationRunner preparationRunner_{*this};
};

}  // namespace kestrune
