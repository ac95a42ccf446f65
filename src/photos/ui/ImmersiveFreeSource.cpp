/*
 * Reports the frame of a single view through one queued call, however many of its properties
 * change in a turn. Moves during a suspension leave a mark, and ending the suspension turns that
 * mark into one report.
 */
#include "photos/ui/ImmersiveFreeSource.hpp"

#include <utility>

namespace kestrune {

ImmersiveFreeSource::ImmersiveFreeSource(QObject* parent) : ImmersiveSource(parent) {}

void ImmersiveFreeSource::setSuspended(bool suspended) {
    if (suspended == suspended_) return;
    suspended_ = suspended;
    Q_EMIT suspendedChanged();
    // The exchange clears the mark as it reads it, so a suspension without moves reports nothing
    // when it ends.
    if (!suspended_ && std::exchange(movedWhileSuspended_, false)) moved();
}

void ImmersiveFreeSource::moved() {
    if (suspended_) {
        movedWhileSuspended_ = true;
        return;
    }
    if (reportQueued_) return;
    reportQueued_ = true;
    // A view moves one property at a time: its frame is read once they all changed.
    QMetaObject::invokeMethod(this, &ImmersiveFreeSource::report, Qt::QueuedConnection);
}

void ImmersiveFreeSource::report() {
    reportQueued_ = false;
    ImmersivePresenting* target = presenter();
    const auto frame = windowFrame();
    if (!target || scopeString().empty() || itemIDString().empty() || !frame) return;
    Reported now{target, scopeString(), itemIDString(), *frame};
    // Presenter, scope and id are compared too, so an unchanged frame is still sent when one of
    // them differs.
    if (reported_ == now) return;
    reported_ = now;
    target->updateFrame(now.scope, now.itemID, now.frame);
}

}  // namespace kestrune

#include "moc_ImmersiveFreeSource.cpp"
