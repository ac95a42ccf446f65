import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One entry of the section bar; the model decides which one is selected.
ToolButton {
    id: button

    required property bool selected

    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.preferredWidth: 1  // equal shares of the bar
    checkable: false
    Accessible.name: text
    Accessible.selected: selected

    contentItem: Label {
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.selected ? button.palette.highlight : button.palette.placeholderText
        font.weight: button.selected ? Font.DemiBold : Font.Normal
    }
}
