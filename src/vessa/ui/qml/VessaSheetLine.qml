import QtQuick
import QtQuick.Layouts
import Kestrune.Ui

// A line of a list in the task sheet's small print, which the user can select and copy.
TextEdit {
    id: line

    Layout.fillWidth: true
    font.pixelSize: Theme.smallSize
    color: line.palette.placeholderText
    selectedTextColor: line.palette.highlightedText
    selectionColor: line.palette.highlight
    wrapMode: TextEdit.Wrap
    readOnly: true
    selectByMouse: true
    Accessible.role: Accessible.StaticText
    Accessible.name: line.text
}
