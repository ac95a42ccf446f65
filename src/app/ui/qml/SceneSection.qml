import QtQuick

// One of the window's three sections. All stay built while the window lives, so each keeps its
// state; only the selected one is seen, takes clicks and is offered to assistive technology.
Item {
    required property bool selected

    visible: selected
    enabled: selected
    Accessible.ignored: !selected
}
