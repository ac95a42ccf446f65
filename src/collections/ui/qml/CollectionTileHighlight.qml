import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// What a tile adds over its picture: a light tint under the pointer or a press, the rounded
// corners and the keyboard's focus ring.
Item {
    id: highlight

    required property AbstractButton control
    readonly property real radius: 17

    Rectangle {
        anchors.fill: parent
        color: highlight.control.pressed ? Theme.glassPressedFill : Theme.glassHoverFill
        visible: highlight.control.pressed || highlight.control.hovered
    }
    RoundedCorners {
        cornerRadius: highlight.radius
    }
    Rectangle {
        objectName: "tile.focusRing"
        anchors.fill: parent
        radius: highlight.radius
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        visible: highlight.control.visualFocus
    }
}
