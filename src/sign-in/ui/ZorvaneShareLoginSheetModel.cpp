#include "sign-in/ui/ZorvaneShareLoginSheetModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "share-model/ui/ShareSession.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"
#include "sign-in/ui/ZorvaneLoginWebEngine.hpp"
#include "sign-in/ui/ZorvaneShareLoginView.hpp"

#include <QMetaObject>

#include <chrono>
#include <future>

namespace kestrune {

namespace {

// How often the wait for the cookie clean-up looks for its own stop.
constexpr std::chrono::milliseconds kCleanupPoll{20};

// The passkey attempt was ended (by the user in the browser, or by the sheet).
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZorvanePasskeyError& failure) {
        return failure.kind() == ZorvanePasskeyError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// The window signed out meanwhile: never a failure to show.
bool isSignOut(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString optionalText(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

ZorvaneShareLoginSheetModel::ZorvaneShareLoginSheetModel(QUrl url, QString title, ShareSession& shareViewModel,
                                                         Callbacks callbacks,
                                                         std::optional<ZorvaneShareLastAccount> lastAccount,
                                                         QObject* parent)
    : QObject(parent),
      url_(std::move(url)),
      title_(std::move(title)),
      shareViewModel_(&shareViewModel),
      callbacks_(std::move(callbacks)),
      lastAccount_(std::move(lastAccount)),
      usePasswordSignIn_(!(lastAccount_ && lastAccount_->hasPasskey)) {
    // Judged once the change is complete: a sign-in raises the generation before it publishes
    // the connection, and must not read as a sign-out.
    connect(&shareViewModel, &ShareSession::accountGenerationChanged, this,
            &ZorvaneShareLoginSheetModel::handleAccountGenerationChange, Qt::QueuedConnection);
    connect(shareViewModel.operationStatus(), &ShareOperationStatus::isBusyChanged, this,
            &ZorvaneShareLoginSheetModel::stateChanged);
    prepareSession();
}

ZorvaneShareLoginSheetModel::~ZorvaneShareLoginSheetModel() {
    // Going away is a disappearance: the work ends, no callback runs.
    if (isPresentationActive_) {
        isPresentationActive_ = false;
        cancelPasskeyTask();
    }
}

// ---- State ----

QString ZorvaneShareLoginSheetModel::lastAccountText() const {
    return lastAccount_ ? QStringLiteral("Last account: @") + QString::fromStdString(lastAccount_->username) : QString();
}

QString ZorvaneShareLoginSheetModel::passkeyErrorText() const { return optionalText(passkeyError_); }

QString ZorvaneShareLoginSheetModel::navigationMessageText() const { return optionalText(navigationMessage_); }

bool ZorvaneShareLoginSheetModel::continueEnabled() const {
    return !isAuthenticatingWithPasskey_ && !isStartingPasskey_ && !(shareViewModel_ && shareViewModel_->isBusy());
}

QString ZorvaneShareLoginSheetModel::passwordTitle() const {
    return lastAccount_ ? QStringLiteral("Continue as @") + QString::fromStdString(lastAccount_->username)
                        : QStringLiteral("Sign in with password");
}

QString ZorvaneShareLoginSheetModel::passwordSubtitle() const {
    return lastAccountHasPasskey() ? QStringLiteral("A passkey is also available for this account.")
                                   : QStringLiteral("Use your password or authenticator code.");
}

bool ZorvaneShareLoginSheetModel::isSessionPrepared() const {
    return isPresentationActive_ && shareViewModel_ && preparedSessionRevision_ &&
           *preparedSessionRevision_ == shareViewModel_->accountGeneration();
}

void ZorvaneShareLoginSheetModel::setPreparedSessionRevision(std::optional<std::uint64_t> revision) {
    preparedSessionRevision_ = revision;
    // The login page lives exactly while a preparation holds.
    if (!revision && loginView_) {
        loginView_->deactivate();
        loginView_->deleteLater();
        loginView_ = nullptr;
    }
    if (revision && !loginView_ && pageFailure_.isEmpty()) {
        pageFailure_ = ZorvaneLoginWebEngine::startFailure();
        if (pageFailure_.isEmpty()) {
            std::optional<std::string> prefill;
            if (lastAccount_) prefill = lastAccount_->username;
            // The window's installed settings name the host sign-in may continue on.
            std::string serviceHost;
            try {
                serviceHost = shareViewModel_->client().settings().defaultHost();
            } catch (...) {
                serviceHost = url_.host().toStdString();
            }
            loginView_ = new ZorvaneShareLoginView(url_, prefill, serviceHost, this);
            connect(loginView_, &ZorvaneShareLoginView::authenticated, this,
                    &ZorvaneShareLoginSheetModel::handleWebAuthentication);
            connect(loginView_, &ZorvaneShareLoginView::passkeyRequested, this,
                    &ZorvaneShareLoginSheetModel::switchToPasskey);
            connect(loginView_, &ZorvaneShareLoginView::navigationRejected, this,
                    &ZorvaneShareLoginSheetModel::showNavigationMessage);
            connect(loginView_, &ZorvaneShareLoginView::navigationFailed, this,
                    &ZorvaneShareLoginSheetModel::showNavigationMessage);
        }
    }
    Q_EMIT stateChanged();
}

// ---- Preparation ----

void ZorvaneShareLoginSheetModel::prepareSession() {
    const std::uint64_t preparation = ++preparation_;
    if (!usePasswordSignIn_ || !isPresentationActive_ || !shareViewModel_) return;
    const std::uint64_t generation = shareViewModel_->accountGeneration();
    ZorvaneShareClient* client = nullptr;
    try {
        client = &shareViewModel_->client();
    } catch (...) {
        // No usable settings: there is no earlier session to clean up either.
    }
    QPointer<ZorvaneShareLoginSheetModel> self(this);
    auto prepared = [self, preparation, generation] {
        if (!self || self->preparation_ != preparation || !self->isPresentationActive_ || !self->shareViewModel_ ||
            self->shareViewModel_->accountGeneration() != generation) {
            return;
        }
        self->setPreparedSessionRevision(generation);
    };
    if (!client) {
        prepared();
        return;
    }
    // The clean-up may need the main thread to delete the engine's cookies, so a worker waits for
    // it. It waits on the clean-up alone, never on the client, which may go first; and it looks
    // for its stop while waiting, as the sheet going joins it on the main thread.
    std::shared_future<void> cleanup = client->cookieCleanup();
    preparationRunner_.start<void>(
        [cleanup = std::move(cleanup)](OperationScope&) {
            if (!cleanup.valid()) return;
            while (cleanup.wait_for(kCleanupPoll) != std::future_status::ready) checkCancellation();
        },
        OperationRunner::Handlers<void>{std::move(prepared), nullptr, nullptr, nullptr});
}

void ZorvaneShareLoginSheetModel::handleAccountGenerationChange() {
    if (shareViewModel_ && !shareViewModel_->isConnected()) {
        cancelSignIn();
        return;
    }
    // The page was prepared for another account generation: it goes, and the sheet shows its
    // progress until the mode changes or the sheet ends.
    if (preparedSessionRevision_ && shareViewModel_ && *preparedSessionRevision_ != shareViewModel_->accountGeneration()) {
        setPreparedSessionRevision(std::nullopt);
        return;
    }
    Q_EMIT stateChanged();
}

// ---- Endings ----

void ZorvaneShareLoginSheetModel::cancelSignIn() {
    const bool wasActive = isPresentationActive_;
    isPresentationActive_ = false;
    ++preparation_;
    isAuthenticatingWithPasskey_ = false;
    isStartingPasskey_ = false;
    cancelPasskeyTask();
    setPreparedSessionRevision(std::nullopt);
    // onCancel once per presentation, like onDone.
    if (wasActive) {
        if (callbacks_.onCancel) callbacks_.onCancel();
        Q_EMIT finished();
    }
}

void ZorvaneShareLoginSheetModel::endPresentation() {
    if (!isPresentationActive_) return;
    isPresentationActive_ = false;
    ++preparation_;
    isStartingPasskey_ = false;
    cancelPasskeyTask();
    setPreparedSessionRevision(std::nullopt);
}

void ZorvaneShareLoginSheetModel::finishSignIn() {
    if (!isPresentationActive_) return;
    isPresentationActive_ = false;
    ++preparation_;
    isAuthenticatingWithPasskey_ = false;
    isStartingPasskey_ = false;
    setPreparedSessionRevision(std::nullopt);
    if (callbacks_.onDone) callbacks_.onDone();
    Q_EMIT finished();
}

void ZorvaneShareLoginSheetModel::handleWebAuthentication() {
    if (isSessionPrepared()) finishSignIn();
}

void ZorvaneShareLoginSheetModel::showNavigationMessage(const QString& text) {
    navigationMessage_ = text.toStdString();
    Q_EMIT stateChanged();
}

// ---- Passkey mode ----

void ZorvaneShareLoginSheetModel::cancelPasskeyTask() {
    passkeyTask_.reset();
    if (!shareViewModel_) return;
    try {
        shareViewModel_->webPasskeyLoginClient().cancelActiveAttempt();
    } catch (...) {
        // No client could be made, so no attempt is open.
    }
}

void ZorvaneShareLoginSheetModel::startPasskeySignIn() {
    if (!isPresentationActive_ || isAuthenticatingWithPasskey_ || !shareViewModel_ || shareViewModel_->isBusy()) return;
    passkeyError_.reset();
    isAuthenticatingWithPasskey_ = true;
    const std::uint64_t run = ++passkeyRuns_;
    passkeyTask_ = run;
    Q_EMIT stateChanged();
    QPointer<ZorvaneShareLoginSheetModel> self(this);
    shareViewModel_->signInWithPasskey([self, run](std::exception_ptr error) {
        if (self) self->passkeySignInEnded(run, error);
    });
}

void ZorvaneShareLoginSheetModel::passkeySignInEnded(std::uint64_t run, const std::exception_ptr& error) {
    const bool current = passkeyTask_ == run;
    if (!error) {
        if (isPresentationActive_) finishSignIn();
    } else if (isPresentationActive_) {
        // The sheet's own cancel (a cancelled run, or the switch to password mode) shows nothing;
        // the user's cancel in the browser shows its text. A sign-out is never a failure.
        const bool ownCancel = !current || usePasswordSignIn_;
        if (!(isSignOut(error) || (isCancellation(error) && ownCancel))) passkeyError_ = shareErrorText(error);
    }
    // Only the run that is still the sheet's may clear the running state of a newer one.
    if (current) {
        passkeyTask_.reset();
        isAuthenticatingWithPasskey_ = false;
    }
    Q_EMIT stateChanged();
}

void ZorvaneShareLoginSheetModel::stopWaiting() {
    if (!isAuthenticatingWithPasskey_ || !shareViewModel_) return;
    try {
        shareViewModel_->webPasskeyLoginClient().cancelActiveAttempt();
    } catch (...) {
    }
}

void ZorvaneShareLoginSheetModel::switchToPasskey() {
    if (!isPresentationActive_ || isAuthenticatingWithPasskey_ || isStartingPasskey_ || !shareViewModel_ ||
        shareViewModel_->isBusy()) {
        return;
    }
    isStartingPasskey_ = true;
    passkeyError_.reset();
    navigationMessage_.reset();
    cancelPasskeyTask();
    isAuthenticatingWithPasskey_ = false;
    usePasswordSignIn_ = false;
    ++preparation_;
    setPreparedSessionRevision(std::nullopt);
    // One turn of the event loop, then the sign-in starts without a further press.
    QPointer<ZorvaneShareLoginSheetModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->isStartingPasskey_ = false;
            if (self->isPresentationActive_ && !self->usePasswordSignIn_ && !self->isAuthenticatingWithPasskey_) {
                self->startPasskeySignIn();
            }
            Q_EMIT self->stateChanged();
        },
        Qt::QueuedConnection);
}

void ZorvaneShareLoginSheetModel::switchToPassword() {
    if (!isPresentationActive_ || isAuthenticatingWithPasskey_ || isStartingPasskey_) return;
    cancelPasskeyTask();
    isAuthenticatingWithPasskey_ = false;
    passkeyError_.reset();
    navigationMessage_.reset();
    usePasswordSignIn_ = true;
    Q_EMIT stateChanged();
    prepareSession();
}

}  // namespace kestrune

#include "moc_ZorvaneShareLoginSheetModel.cpp"
