import QtQuick.Controls
import QtQuick.Layouts

// One entry of the section bar; the model decides which one is checked.
ToolButton {
    Layout.fillWidth: true
    Layout.preferredWidth: 1  // equal shares of the bar
    Layout.preferredHeight: 44
    checkable: false
    font.bold: checked
}
