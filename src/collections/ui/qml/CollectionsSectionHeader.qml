import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// A section's title with the chevron that says whether it is open; a click or Enter toggles it.
AbstractButton {
    id: header

    property bool expanded: true
    signal toggled()

    focusPolicy: Qt.StrongFocus // qmllint disable type property
    hoverEnabled: true
    Accessible.name: text
    onClicked: header.toggled()
    Keys.onReturnPressed: header.toggled()
    Keys.onEnterPressed: header.toggled()

    contentItem: RowLayout {
        spacing: Theme.spacing

        Label {
            text: header.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleSize
            font.bold: true
        }
        Image {
            objectName: "section.chevron"
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            sourceSize: Qt.size(28, 28) // qmllint disable type property
            source: header.expanded ? "qrc:/Kestrune/Ui/chevron.down.svg" : "qrc:/Kestrune/Ui/chevron.right.svg"
        }
    }
    background: Rectangle {
        radius: 6
        color: header.pressed ? Theme.glassPressedFill : Theme.glassHoverFill
        visible: header.hovered || header.pressed
        border.width: header.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
}
