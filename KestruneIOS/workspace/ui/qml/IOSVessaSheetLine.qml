import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A line of a list in the task sheet's small print, which the user can select and copy.
TextArea {
    Layout.fillWidth: true
    padding: 0
    leftPadding: 0
    rightPadding: 0
    background: null
    font.pixelSize: 12
    color: palette.placeholderText
    wrapMode: TextEdit.Wrap
    readOnly: true
    selectByMouse: true
}
