import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// A dialog's title as its header, drawn as the style draws one but never as markup.
PlainLabel {
    id: title

    required property Dialog dialog

    text: dialog.title
    visible: dialog.title.length > 0
    elide: Label.ElideRight
    font.bold: true
    padding: Theme.compactSpacing
    background: Rectangle {
        x: 1
        y: 1
        width: parent.width - 2
        height: parent.height - 1
        color: title.dialog.palette.window
        radius: 2
    }
}
