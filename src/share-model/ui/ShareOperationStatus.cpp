/*
 * Holds the operation's state and signals when a value derived from it may have changed. The value
 * setters return silently when nothing changes; otherwise they store first and then emit, so that
 * a slot called directly reads the new state. The constructor's connections pass these signals on
 * to the overlay, banner and wait sign.
 */
#include "share-model/ui/ShareOperationStatus.hpp"

namespace kestrune {

ShareOperationStatus::ShareOperationStatus(QObject* parent) : QObject(parent) {
    connect(this, &ShareOperationStatus::isBusyChanged, this, &ShareOperationStatus::transferOverlayVisibleChanged);
    connect(this, &ShareOperationStatus::progressChanged, this, &ShareOperationStatus::transferOverlayVisibleChanged);
    connect(this, &ShareOperationStatus::isBusyChanged, this, &ShareOperationStatus::errorBannerVisibleChanged);
    // serverWaitChanged also follows isBusyChanged, by way of the overlay's signal; the wait text
    // depends on both busy state and status.
    for (auto signal : {&ShareOperationStatus::transferOverlayVisibleChanged, &ShareOperationStatus::statusMessageChanged}) {
        connect(this, signal, this, &ShareOperationStatus::serverWaitChanged);
    }
    connect(&serverWaitSign_, &DelayedBusySign::shownChanged, this, &ShareOperationStatus::serverWaitChanged);
}

QString ShareOperationStatus::serverWaitText() const {
    return isBusy_ && !statusMessage_.empty() ? QString::fromStdString(statusMessage_) : QString(kServerWaitText);
}

QString ShareOperationStatus::errorMessageText() const {
    return errorMessage_ ? QString::fromStdString(*errorMessage_) : QString();
}

void ShareOperationStatus::setBusy(bool busy) {
    if (isBusy_ == busy) return;
    isBusy_ = busy;
    Q_EMIT isBusyChanged();
}

void ShareOperationStatus::setProgress(std::optional<double> fraction) {
    // No fraction differs from 0.0, so going from none to 0.0 emits and can bring up the overlay.
    if (progress_ == fraction) return;
    progress_ = fraction;
    Q_EMIT progressChanged();
}

void ShareOperationStatus::setStatusMessage(std::string text) {
    if (statusMessage_ == text) return;
    statusMessage_ = std::move(text);
    Q_EMIT statusMessageChanged();
}

void ShareOperationStatus::setErrorMessage(std::optional<std::string> text) {
    const bool same = errorMessage_ == text;
    // "x" set again after its banner was closed passes this check: the banner's signal is emitted,
    // but not errorMessageChanged.
    if (same && !(text && errorBannerDismissed_)) return;
    errorMessage_ = std::move(text);
    errorBannerDismissed_ = false;
    if (!same) Q_EMIT errorMessageChanged();
    Q_EMIT errorBannerVisibleChanged();
}

void ShareOperationStatus::beginServerWait() {
    ++serverWaits_;
    serverWaitSign_.setWaiting(true);
}

void ShareOperationStatus::endServerWait() {
    // Waits may overlap: after two begins, one end leaves 1 and the sign keeps waiting. An end
    // without a begin stays at 0.
    if (serverWaits_ > 0) --serverWaits_;
    serverWaitSign_.setWaiting(serverWaits_ > 0);
}

void ShareOperationStatus::setServerWaitSchedule(DelayedBusySign::Schedule schedule) {
    serverWaitSign_.setSchedule(std::move(schedule));
}

void ShareOperationStatus::cancelOperation() {
    if (isBusy_ && cancelHandler_) cancelHandler_();
}

void ShareOperationStatus::dismissErrorBanner() {
    if (errorBannerDismissed_) return;
    errorBannerDismissed_ = true;
    Q_EMIT errorBannerVisibleChanged();
}

}  // namespace kestrune

#include "moc_ShareOperationStatus.cpp"
