/*
 * Derives one of three connection states from the share model and tells the view when it changes.
 * Each of the model's three signals leads to update(), which works the state out afresh from
 * current values, so the order in which the signals arrive does not matter.
 */
#include "photos/ui/IOSLibraryConnectModel.hpp"

namespace kestrune {

IOSLibraryConnectModel::IOSLibraryConnectModel(QObject* parent) : QObject(parent) {}

IOSLibraryConnectModel::State IOSLibraryConnectModel::stateFor(bool isBusy, bool didAttemptAutomaticSessionRestore,
                                                               bool hasErrorMessage) {
    if (isBusy) return State::Restoring;
    // Being busy has already won. An error counts as temporary only while the automatic restore
    // has not been attempted; the same error after an attempt asks for sign-in.
    if (!didAttemptAutomaticSessionRestore && hasErrorMessage) return State::TemporarilyUnavailable;
    return State::SignInNeeded;
}

QString IOSLibraryConnectModel::messageFor(State state) {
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

void IOSLibraryConnectModel::setShareModel(IOSShareViewModel* model) {
    if (shareModel_ == model) return;
    // Cuts every connection from the old model to this object, so its later signals cannot trigger
    // updates.
    if (shareModel_) disconnect(shareModel_, nullptr, this, nullptr);
    shareModel_ = model;
    if (model) {
        connect(model, &IOSShareViewModel::isBusyChanged, this, &IOSLibraryConnectModel::update);
        connect(model, &IOSShareViewModel::didAttemptAutomaticSessionRestoreChanged, this,
                &IOSLibraryConnectModel::update);
        connect(model, &IOSShareViewModel::errorMessageChanged, this, &IOSLibraryConnectModel::update);
    }
    Q_EMIT shareModelChanged();
    // The new model may already be busy or hold an error and would send no signal for it; a null
    // model leads to SignInNeeded.
    update();
}

void IOSLibraryConnectModel::retryConnection() {
    if (shareModel_) shareModel_->restoreSavedSession();
}

void IOSLibraryConnectModel::update() {
    const State next = shareModel_ ? stateFor(shareModel_->isBusy(), shareModel_->didAttemptAutomaticSessionRestore(),
                                              shareModel_->errorMessage().has_value())
                                   : State::SignInNeeded;
    // Several signals can lead to the same state, which is announced once.
    if (next == state_) return;
    state_ = next;
    Q_EMIT stateChanged();
}

}  // namespace kestrune
