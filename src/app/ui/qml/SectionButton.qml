import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrune.Ui

// One entry of the section bar: its symbol over its title; the model decides which one is selected.
ToolButton {
    id: button

    required property bool selected
    // An icon of this folder.
    required property url symbol

    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.preferredWidth: 1  // equal shares of the bar
    checkable: false
    Accessible.name: text
    Accessible.selected: selected

    readonly property color tint: selected ? Theme.accent : Theme.secondary

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: Theme.lineSpacing

            IconImage {
                objectName: button.objectName + ".symbol"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Theme.barSymbolSize
                height: Theme.barSymbolSize
                source: button.symbol
                color: button.tint
            }
            Label {
                objectName: button.objectName + ".title"
                anchors.horizontalCenter: parent.horizontalCenter
                text: button.text
                textFormat: Text.PlainText
                color: button.tint
                font.pixelSize: Theme.tinySize
                font.weight: button.selected ? Font.DemiBold : Font.Normal
            }
        }
    }
}
