/*
 * Works out whether a shortcut's pages include the one in front of its window. An instance
 * attached to a window stores the front; one attached elsewhere finds the nearest item among its
 * parents, follows it from window to window and reads the front from the window's own instance.
 * Changes on either side end in update(), which signals only when the answer flips.
 */
#include "platform/ui/PageKeys.hpp"

#include <QQuickItem>
#include <QQuickWindow>

namespace kestrune {

PageKeys::PageKeys(QObject* attachee) : QObject(attachee), onWindow_(qobject_cast<QQuickWindow*>(attachee) != nullptr) {
    if (onWindow_) return;
    findItem();
    // A Shortcut is attached before the page that holds it is put into its window.
    if (!item_) QMetaObject::invokeMethod(this, &PageKeys::findItem, Qt::QueuedConnection);
}

PageKeys* PageKeys::qmlAttachedProperties(QObject* object) { return new PageKeys(object); }

int PageKeys::front() const {
    if (onWindow_) return front_;
    return window_ ? window_->front() : int(AnyPage);
}

void PageKeys::setFront(int front) {
    if (!onWindow_ || front == front_) return;
    front_ = front;
    Q_EMIT frontChanged();
    update();
}

void PageKeys::setPages(int pages) {
    if (pages == pages_) return;
    pages_ = pages;
    Q_EMIT pagesChanged();
    update();
}

void PageKeys::findItem() {
    if (item_) return;
    for (QObject* object = parent(); object; object = object->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            item_ = item;
            break;
        }
    }
    if (!item_) return;
    connect(item_, &QQuickItem::windowChanged, this, &PageKeys::followWindow);
    followWindow();
}

void PageKeys::followWindow() {
    // Without this, an item moved to another window would still react to the old window's front.
    disconnect(windowFront_);
    QQuickWindow* window = item_ ? item_->window() : nullptr;
    // Creates the window's instance if QML has not; its front starts as AnyPage, so keys stay live
    // until one is set.
    window_ = window ? qobject_cast<PageKeys*>(qmlAttachedPropertiesObject<PageKeys>(window, true)) : nullptr;
    if (window_) windowFront_ = connect(window_, &PageKeys::frontChanged, this, &PageKeys::update);
    update();
}

void PageKeys::update() {
    // Front 0x2 with pages 0xa shares bit 0x2, so the keys are active; front 0 matches nothing.
    const bool active = isActive();
    if (active == active_) return;
    active_ = active;
    Q_EMIT activeChanged();
}

}  // namespace kestrune

#include "moc_PageKeys.cpp"
