#include "viewer/ui/IOSPhotosImmersiveViewerModel.hpp"

#include "viewer/IOSImmersiveLoadPlan.hpp"

#include <algorithm>

namespace kestrune {

IOSPhotosImmersiveViewerModel::IOSPhotosImmersiveViewerModel(IOSImmersiveViewerContext* context,
                                                             std::int64_t creationOrder, QObject* parent)
    : QObject(parent),
      context_(context),
      z_(static_cast<double>(creationOrder) + 1000),
      transport_(context->bridge()) {
    context_->setParent(this);
    IOSImmersiveBridge* bridge = context_->bridge();
    connect(bridge, &IOSImmersiveBridge::currentIndexChanged, this, &IOSPhotosImmersiveViewerModel::follow);
    connect(bridge, &IOSImmersiveBridge::videoPlayerChanged, this, &IOSPhotosImmersiveViewerModel::follow);
    connect(context_, &IOSImmersiveViewerContext::itemsChanged, this, &IOSPhotosImmersiveViewerModel::follow);
    follow();
}

int IOSPhotosImmersiveViewerModel::displayedIndex(int currentIndex, std::size_t itemCount) {
    if (itemCount == 0) return 0;
    return std::clamp(currentIndex, 0, static_cast<int>(itemCount) - 1);
}

bool IOSPhotosImmersiveViewerModel::showsVideoTransport(const ZorvaneShareItem& current, bool hasPlayer) {
    return current.isVideo() && !IOSImmersiveLoadPlan::isVessaArchive(current) && hasPlayer;
}

void IOSPhotosImmersiveViewerModel::setInteractive(bool interactive) {
    interactive = interactive && !leaving_;
    if (interactive == interactive_) return;
    interactive_ = interactive;
    Q_EMIT interactiveChanged();
}

void IOSPhotosImmersiveViewerModel::setLeaving() {
    if (leaving_) return;
    setInteractive(false);
    leaving_ = true;
    Q_EMIT leavingChanged();
}

const ZorvaneShareItem* IOSPhotosImmersiveViewerModel::currentItem() const {
    const auto& items = context_->items();
    if (items.empty()) return nullptr;
    return &items[static_cast<std::size_t>(displayedIndex_)];
}

void IOSPhotosImmersiveViewerModel::follow() {
    const int index = displayedIndex(context_->bridge()->currentIndex(), context_->items().size());
    const ZorvaneShareItem* current = context_->items().empty() ? nullptr : &context_->items()[static_cast<std::size_t>(index)];
    const bool shows = current && showsVideoTransport(*current, context_->bridge()->videoPlayer() != nullptr);
    if (index != displayedIndex_) {
        displayedIndex_ = index;
        Q_EMIT displayedIndexChanged();
    }
    if (shows != showsVideoTransport_) {
        showsVideoTransport_ = shows;
        Q_EMIT showsVideoTransportChanged();
    }
}

}  // namespace kestrune
