import QtQuick
import Kestrune.Ui

// A translucent circle centred in its frame, as wide as the frame's shorter side. Interactive
// glass also shows the pointer over it and a press.
Item {
    id: glass

    property bool interactive: false
    property bool hovered: false
    property bool pressed: false

    GlassCapsuleBackground {
        objectName: "glass.circle"
        anchors.centerIn: parent
        width: Math.min(glass.width, glass.height)
        height: width
        interactive: glass.interactive
        hovered: glass.hovered
        pressed: glass.pressed
    }
}
