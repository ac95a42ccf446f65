/*
 * Wraps the presenter core for the window's grids and viewer layer, turning its observer callbacks
 * into Qt signals and Qt rectangles into the core's own. Calls go down into core_, and its changes
 * come back through the observers installed in the constructor. Session and queue changes also
 * raise the revision; reveal and frame changes do not.
 */
#include "viewer/ui/ImmersiveViewerPresenter.hpp"

#include <utility>

namespace kestrune {

namespace {

PhotoRect photoRect(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

}  // namespace

ImmersiveViewerPresenter::ImmersiveViewerPresenter(DelayedStepScheduler& scheduler, QObject* parent)
    : ImmersivePresenting(parent), core_(scheduler) {
    ImmersivePresenter::Observer observer;
    observer.sessionChanged = [this] {
        Q_EMIT sessionChanged();
        presentationMayHaveChanged();
    };
    observer.transitionsChanged = [this] {
        Q_EMIT transitionsChanged();
        presentationMayHaveChanged();
    };
    observer.revealChanged = [this] {
        // Emitted before the reveal is read, so if a slot clears it here no grid is asked.
        Q_EMIT revealChanged();
        // Only a published reveal asks a grid for anything; a cleared one is no news to them.
        if (const auto& reveal = core_.reveal()) {
            Q_EMIT revealRequested(QString::fromStdString(reveal->scope), QString::fromStdString(reveal->itemID),
                                   reveal->token);
        }
    };
    core_.setObserver(std::move(observer));
    core_.frameStore().setChangeObserver([this] { Q_EMIT framesChanged(); });
}

std::optional<QRectF> ImmersiveViewerPresenter::sourceFrame(const std::string& scope, const std::string& itemID) const {
    const auto frame = core_.frameStore().frame(scope, itemID);
    if (!frame) return std::nullopt;
    return QRectF(frame->x, frame->y, frame->width, frame->height);
}

void ImmersiveViewerPresenter::updateFrames(const std::string& scope, const Frames& frames) {
    ImmersiveFrameStore::Frames converted;
    for (const auto& [itemID, frame] : frames) converted.emplace(itemID, photoRect(frame));
    core_.frameStore().update(scope, converted);
}

void ImmersiveViewerPresenter::updateFrame(const std::string& scope, const std::string& itemID, const QRectF& frame) {
    core_.frameStore().update(scope, itemID, photoRect(frame));
}

void ImmersiveViewerPresenter::open(OpenRequest request) {
    // Taken by value so that the closure below does not depend on the request, which ends with
    // this call.
    const PhotoRect fallback = photoRect(request.fallbackRect);
    // The scope doubles as the restoration key, in a copy of its own because it is passed as both.
    std::optional<std::string> restorationKey = request.scope;
    core_.open(request.itemID, std::move(request.items), request.scope, std::move(restorationKey),
               request.fromRestoration, [fallback] { return fallback; }, std::move(request.onDeleted),
               std::move(request.onReturnStarted));
}

void ImmersiveViewerPresenter::updateItems(const std::vector<ZorvaneShareItem>& items, const std::string& scope) {
    core_.updateItems(items, scope);
}

void ImmersiveViewerPresenter::reset() {
    core_.reset();
}

void ImmersiveViewerPresenter::clearReveal(std::uint64_t token) {
    // Tokens are never reused, so the token names one reveal, its scope and item.
    const auto reveal = core_.reveal();
    // With reveal 5 pending, a late call for 4 returns here and leaves 5 alone.
    if (!reveal || reveal->token != token) return;
    core_.clearReveal(*reveal);
}

void ImmersiveViewerPresenter::presentationMayHaveChanged() {
    // The count goes up before either signal, so a binding evaluated again on revisionChanged
    // reads the new number. Slots of sessionChanged and transitionsChanged run earlier and still
    // see the old one.
    ++revision_;
    Q_EMIT revisionChanged();
    Q_EMIT presentationChanged();
}

}  // namespace kestrune

#include "moc_ImmersiveViewerPresenter.cpp"
