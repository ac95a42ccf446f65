#include "photos/ui/ImmersiveSource.hpp"

#include <QQuickWindow>

namespace kestrune {

ImmersiveSource::ImmersiveSource(QObject* parent) : QObject(parent) {}

ImmersiveSource::~ImmersiveSource() {
    unwatch();
}

void ImmersiveSource::setItemID(const QString& itemID) {
    const std::string id = itemID.toStdString();
    if (id == itemID_) return;
    itemID_ = id;
    Q_EMIT itemIDChanged();
    updateHidden();
    if (completed_) moved();
}

void ImmersiveSource::setScope(const QString& scope) {
    const std::string name = scope.toStdString();
    if (name == scope_) return;
    if (completed_) leave();
    scope_ = name;
    Q_EMIT scopeChanged();
    updateHidden();
    if (completed_) {
        watch();
        moved();
    }
}

void ImmersiveSource::setPresenter(ImmersivePresenting* presenter) {
    if (presenter == presenter_) return;
    if (completed_) leave();
    QObject::disconnect(presenting_);
    presenter_ = presenter;
    if (presenter_) {
        presenting_ = connect(presenter_, &ImmersivePresenting::presentationChanged, this,
                              &ImmersiveSource::updateHidden);
    }
    Q_EMIT presenterChanged();
    updateHidden();
    if (completed_) {
        watch();
        moved();
    }
}

void ImmersiveSource::setItem(QQuickItem* item) {
    if (item == item_) return;
    item_ = item;
    Q_EMIT itemChanged();
    if (completed_) {
        watch();
        moved();
    }
}

void ImmersiveSource::componentComplete() {
    if (!item_) item_ = qobject_cast<QQuickItem*>(parent());
    completed_ = true;
    watch();
    moved();
}

std::optional<QRectF> ImmersiveSource::windowFrame() const {
    if (!item_ || !item_->window() || !item_->isVisible()) return std::nullopt;
    return item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
}

void ImmersiveSource::watch() {
    unwatch();
    QQuickItem* item = item_;
    if (!item) return;
    const auto moved = [this] { this->moved(); };
    // Leaving or entering a window, being shown or hidden, or a new size concern the item itself.
    watching_.push_back(connect(item, &QQuickItem::windowChanged, this, moved));
    watching_.push_back(connect(item, &QQuickItem::visibleChanged, this, moved));
    watching_.push_back(connect(item, &QQuickItem::widthChanged, this, moved));
    watching_.push_back(connect(item, &QQuickItem::heightChanged, this, moved));
    watching_.push_back(connect(item, &QObject::destroyed, this, moved));
    // A grid scrolls by moving its content item, and a live pinch may scale it. A grid that follows
    // its content for all its cells at once spares each cell those connections: a fling makes and
    // drops cells every row, and every scrolled frame would otherwise reach each cell on its own.
    for (QQuickItem* above = item; above; above = above->parentItem()) {
        if (followedElsewhere(*above)) {
            followedBy_ = above;
            break;
        }
        watching_.push_back(connect(above, &QQuickItem::xChanged, this, moved));
        watching_.push_back(connect(above, &QQuickItem::yChanged, this, moved));
        watching_.push_back(connect(above, &QQuickItem::scaleChanged, this, moved));
        watching_.push_back(connect(above, &QQuickItem::rotationChanged, this, moved));
        watching_.push_back(connect(above, &QQuickItem::parentChanged, this, [this] {
            watch();
            this->moved();
        }));
    }
}

void ImmersiveSource::unwatch() {
    for (const auto& connection : watching_) QObject::disconnect(connection);
    watching_.clear();
    followedBy_ = nullptr;
}

void ImmersiveSource::updateHidden() {
    const bool hidden = presenter_ && !itemID_.empty() && presenter_->isPresenting(itemID_, scope_);
    if (hidden == hidden_) return;
    hidden_ = hidden;
    Q_EMIT hiddenChanged();
}

}  // namespace kestrune

#include "moc_ImmersiveSource.cpp"
