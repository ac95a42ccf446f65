import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// A group of the task sheet's rows on a card of its own, as a form shows it.
Pane {
    id: section

    default property alias rows: rowsColumn.data

    Layout.fillWidth: true
    padding: Theme.padding
    // From the rows' own height, which follows their wrapping at the width they are given.
    contentHeight: rowsColumn.implicitHeight

    background: Rectangle {
        radius: 10
        color: section.palette.base
        border.color: section.palette.mid
        border.width: 1
    }

    ColumnLayout {
        id: rowsColumn
        width: parent.width
        spacing: Theme.mediumSpacing
    }
}
