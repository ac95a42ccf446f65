/*
 * Keeps the state of an immersive presentation and records the calls made to it, without drawing
 * anything. Callers report source frames per scope, and open() uses them to work out the opening
 * rectangle. A presentation then lasts until finish() or reset() clears it, with startReturn()
 * marking the way back. Changes of that state are announced by presentationChanged.
 */
#include "support/ui/RecordingImmersivePresenter.hpp"

#include "viewer/ImmersiveHeroGeometry.hpp"

#include <algorithm>

namespace kestrune::testing {

bool RecordingImmersivePresenter::isPresenting(const std::string& scope) const {
    return presented_ && presented_->scope == scope;
}

bool RecordingImmersivePresenter::isPresenting(const std::string& itemID, const std::string& scope) const {
    // The scope check comes first because it also ensures that presented_ holds a value.
    return isPresenting(scope) && presented_->itemID == itemID;
}

std::optional<QRectF> RecordingImmersivePresenter::sourceFrame(const std::string& scope, const std::string& itemID) const {
    const auto inScope = frames_.find(scope);
    if (inScope == frames_.end()) return std::nullopt;
    const auto frame = inScope->second.find(itemID);
    return frame == inScope->second.end() ? std::nullopt : std::optional(frame->second);
}

void RecordingImmersivePresenter::updateFrames(const std::string& scope, const Frames& frames) {
    ++frameUpdates;
    // Replaces the scope's whole map, so items missing from the new frames lose theirs;
    // updateFrame() changes a single entry and keeps the rest.
    frames_[scope] = frames;
}

void RecordingImmersivePresenter::updateFrame(const std::string& scope, const std::string& itemID, const QRectF& frame) {
    ++frameUpdates;
    frames_[scope][itemID] = frame;
}

void RecordingImmersivePresenter::open(OpenRequest request) {
    // An open during a presentation is ignored and not recorded, as is one whose item is not in
    // its own list.
    if (presented_) return;
    if (std::none_of(request.items.begin(), request.items.end(),
                     [&](const ZorvaneShareItem& item) { return item.id == request.itemID; })) {
        return;
    }
    const QRectF fallback = request.fallbackRect;
    std::optional<PhotoRect> stored;
    if (const auto frame = sourceFrame(request.scope, request.itemID)) {
        stored = PhotoRect{frame->x(), frame->y(), frame->width(), frame->height()};
    }
    const PhotoRect opening = ImmersiveHeroGeometry::openingRect(request.fromRestoration, stored, [&] {
        return PhotoRect{fallback.x(), fallback.y(), fallback.width(), fallback.height()};
    });
    // The request is moved from here, so the opening rectangle has to be worked out before.
    Opened opened{std::move(request), QRectF(opening.x, opening.y, opening.width, opening.height)};
    // The record is a copy, so a later updateItems() does not change it.
    opens.push_back(opened);
    presented_ = std::move(opened);
    Q_EMIT presentationChanged();
}

void RecordingImmersivePresenter::updateItems(const std::vector<ZorvaneShareItem>& items, const std::string& scope) {
    // The scope is recorded even when it is not the one presented.
    updatedItemScopes.push_back(scope);
    if (isPresenting(scope)) presented_->items = items;
}

void RecordingImmersivePresenter::reset() {
    // Counted and announced even when nothing is presented; finish() clears the same state without
    // counting.
    ++resets;
    presented_.reset();
    returning_ = false;
    Q_EMIT presentationChanged();
}

void RecordingImmersivePresenter::startReturn() {
    if (!presented_) return;
    returning_ = true;
    Q_EMIT presentationChanged();
    // Runs after returning_ is set and the signal sent, so the callback already sees the return
    // under way.
    if (presented_->onReturnStarted) presented_->onReturnStarted();
}

void RecordingImmersivePresenter::finish() {
    presented_.reset();
    returning_ = false;
    Q_EMIT presentationChanged();
}

void RecordingImmersivePresenter::deleteItem(const ZorvaneShareItem& item) {
    // Only informs the callback; the presented items stay as they are.
    if (presented_ && presented_->onDeleted) presented_->onDeleted(item);
}

std::uint64_t RecordingImmersivePresenter::publishReveal(const std::string& scope, const std::string& itemID) {
    // Each request gets a new token, so repeated reveals of the same item can be told apart.
    ++revealToken_;
    Q_EMIT revealRequested(QString::fromStdString(scope), QString::fromStdString(itemID), revealToken_);
    return revealToken_;
}

}  // namespace kestrune::testing
