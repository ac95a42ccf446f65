#pragma once

#include <QObject>
#include <QtQml/qqml.h>

class QQuickItem;

namespace kestrune {

// Where the keys go when a menu closes. A menu gives them back to its page (MenuFocus.onKeysReturned
// on the Menu) only when they are free: a dialog or sheet that one of its entries opened at once
// has taken them, and Escape must reach that dialog, not the page under it. A sheet that opens
// later takes them when it opens. Main thread only.
class MenuFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("MenuFocus is an attached property")
    // Named whole: the type registrar writes the name as it stands, and the linter looks it up so.
    QML_ATTACHED(kestrune::MenuFocus)

public:
    explicit MenuFocus(QObject* menu);
    static MenuFocus* qmlAttachedProperties(QObject* object);

    // Whether no popup of the window holds the keyboard focus: the focus is nowhere, or in the
    // window's own items rather than in anything its overlay holds.
    static bool keysFree(const QQuickItem* anyItemOfWindow);

Q_SIGNALS:
    // The menu closed and nothing else took the keys.
    void keysReturned();

private Q_SLOTS:
    void menuClosed();
};

}  // namespace kestrune
