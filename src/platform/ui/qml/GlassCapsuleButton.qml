import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// A plain button on a capsule of glass; the caller sets its padding, size and font.
Button {
    id: button

    property bool interactive: true

    flat: true
    Accessible.name: text
    background: GlassCapsuleBackground {
        interactive: button.interactive
        hovered: button.hovered
        pressed: button.down
    }
}
