import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Templates as T
import Kestrune.Ui

// A button's or a menu item's text (and icon) as its contentItem, in the style's font and colours.
// The style's own label draws the text as markup, and an image in it takes the program down.
PlainLabel {
    id: label

    required property T.AbstractButton control
    // A menu item's text sits at the left and turns with its highlight.
    property bool inMenu: false
    property bool highlighted: false

    text: control.text
    font: control.font
    color: inMenu && (highlighted || control.down) ? control.palette.highlightedText
         : inMenu ? control.palette.text : control.palette.buttonText
    horizontalAlignment: inMenu ? Text.AlignLeft : Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    leftPadding: symbol.visible ? symbol.width + control.spacing : 0

    IconImage {
        id: symbol
        visible: status === Image.Ready
        anchors.verticalCenter: parent.verticalCenter
        width: label.control.icon.width
        height: label.control.icon.height
        source: label.control.icon.source
        color: label.control.icon.color
    }
}
