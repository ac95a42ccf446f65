import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Kestrune.Ui

// One of the viewer's round glass buttons: a symbol centred on a translucent circle.
AbstractButton {
    id: button

    // The symbol's file and its size; the button's own size is its frame.
    property string symbol
    property int symbolSize: 18

    hoverEnabled: true
    // A click leaves the keyboard with the pages, so that the arrows and Escape still reach them.
    // Qt 6.4's qmllint knows no type for the focus policy.
    focusPolicy: Qt.NoFocus // qmllint disable type property

    background: GlassCircleBackground {
        interactive: true
        hovered: button.hovered
        pressed: button.down
    }
    contentItem: Item {
        IconImage {
            anchors.centerIn: parent
            width: button.symbolSize
            height: button.symbolSize
            source: button.symbol
            color: Theme.mediaForeground
        }
    }
}
