import QtQuick
import Kestrune.Ui

// A translucent capsule that follows its frame: fully rounded ends at any height. Interactive
// glass also shows the pointer over it and a press; a badge passes interactive false.
Rectangle {
    property bool interactive: false
    property bool hovered: false
    property bool pressed: false

    radius: Math.min(width, height) / 2
    antialiasing: true
    color: !interactive ? Theme.glassFill
        : pressed ? Theme.glassPressedFill
        : hovered ? Theme.glassHoverFill
        : Theme.glassFill
}
