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
