/*
 * Turns a sharing session's busy flag, restore-attempt flag and error flag into one of three
 * states, each with a message. setShareModel() connects the signals behind those flags to
 * update(), which works the state out afresh through stateFor() and signals only a difference. The
 * view reads state and message, and retryConnection() asks the session for another restore.
 */
#include "photos/ui/LibraryConnectModel.hpp"
#include "share-model/ui/ShareSession.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"

namespace kestrune {

LibraryConnectModel::LibraryConnectModel(QObject* parent) : QObject(parent) {}

LibraryConnectModel::State LibraryConnectModel::stateFor(bool isBusy, bool didAttemptAutomaticSessionRestore,
                                                               bool hasErrorMessage) {
    if (isBusy) return State::Restoring;
    // With no operation running, an error gives TemporarilyUnavailable while the attempt flag is
    // false, and SignInNeeded once it is true.
    if (!didAttemptAutomaticSessionRestore && hasErrorMessage) return State::TemporarilyUnavailable;
    return State::SignInNeeded;
}

QString LibraryConnectModel::messageFor(State state) {
    switch (state) {
        case State::Restoring:
            return QStringLiteral("Restoring your saved sign-in…");
        case State::TemporarilyUnavailable:
            return QStringLiteral("Connection is temporarily unavailable. Your saved sign-in has been kept.");
        case State::SignInNeeded:
            break;
    }
    return QStringLiteral("Sign in to view Photos and Collections.");
}

ShareSession* LibraryConnectModel::shareModel() const { return shareModel_; }

void LibraryConnectModel::setShareModel(ShareSession* model) {
    if (shareModel_ == model) return;
    if (shareModel_) disconnect(shareModel_, nullptr, this, nullptr);
    shareModel_ = model;
    if (model) {
        connect(model->operationStatus(), &ShareOperationStatus::isBusyChanged, this, &LibraryConnectModel::update);
        connect(model, &ShareSession::didAttemptAutomaticSessionRestoreChanged, this,
                &LibraryConnectModel::update);
        connect(model->operationStatus(), &ShareOperationStatus::errorMessageChanged, this,
                &LibraryConnectModel::update);
    }
    Q_EMIT shareModelChanged();
    // Also run for a null model, which puts the state back to SignInNeeded.
    update();
}

void LibraryConnectModel::retryConnection() {
    if (shareModel_) shareModel_->restoreSavedSession();
}

void LibraryConnectModel::update() {
    const State next = shareModel_ ? stateFor(shareModel_->isBusy(), shareModel_->didAttemptAutomaticSessionRestore(),
                                              shareModel_->operationStatus()->hasError())
                                   : State::SignInNeeded;
    // The message depends on the state alone, so one error replacing another while the state holds
    // needs no signal.
    if (next == state_) return;
    state_ = next;
    Q_EMIT stateChanged();
}

}  // namespace kestrune

#include "moc_LibraryConnectModel.cpp"
