#include "platform/ui/MenuFocus.hpp"

#include <QQuickItem>
#include <QQuickWindow>

namespace kestrune {

MenuFocus::MenuFocus(QObject* menu) : QObject(menu) {
    // The menu's type is private to Qt Quick Controls: its signal is reached by name.
    if (menu && menu->metaObject()->indexOfSignal("closed()") >= 0)
        connect(menu, SIGNAL(closed()), this, SLOT(menuClosed()));
}

MenuFocus* MenuFocus::qmlAttachedProperties(QObject* object) { return new MenuFocus(object); }

bool MenuFocus::keysFree(const QQuickItem* anyItemOfWindow) {
    const QQuickWindow* window = anyItemOfWindow ? anyItemOfWindow->window() : nullptr;
    const QQuickItem* focus = window ? window->activeFocusItem() : nullptr;
    // Open popups live in the overlay. The closing menu has already left it when it reports
    // itself closed, so whatever holds the keys there is another popup.
    for (const QQuickItem* item = focus ? focus->parentItem() : nullptr; item; item = item->parentItem()) {
        if (item->inherits("QQuickOverlay")) return false;
    }
    return true;
}

void MenuFocus::menuClosed() {
    // The item the menu last opened at; it stays in the page's window.
    if (keysFree(parent()->property("parent").value<QQuickItem*>())) Q_EMIT keysReturned();
}

}  // namespace kestrune

#include "moc_MenuFocus.cpp"
