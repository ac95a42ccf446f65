pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrune.Ui

// A titled list in the task sheet that starts collapsed: expanded, it shows its rows and then,
// when there is one, the row that counts what was left out. Rows are named
// "<objectName>.row.<index>", the last one "<objectName>.more", the title "<objectName>.toggle".
ColumnLayout {
    id: group

    required property string title
    // The lines, a list of strings.
    required property var rows
    property string moreRow: ""
    property bool expanded: false

    Layout.fillWidth: true
    spacing: Theme.compactSpacing

    ItemDelegate {
        id: toggle

        objectName: group.objectName + ".toggle"
        Layout.fillWidth: true
        padding: 0
        topPadding: Theme.smallSpacing
        bottomPadding: Theme.smallSpacing
        Accessible.name: group.title
        Accessible.role: Accessible.Button
        onClicked: group.expanded = !group.expanded

        contentItem: RowLayout {
            spacing: Theme.compactSpacing

            IconImage {
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                source: "vessa-chevron.svg"
                rotation: group.expanded ? 90 : 0
                color: toggle.palette.text
            }
            Label {
                Layout.fillWidth: true
                text: group.title
                textFormat: Text.PlainText
            }
        }
    }
    Repeater {
        model: group.expanded ? group.rows : []

        delegate: VessaSheetLine {
            required property string modelData
            required property int index

            objectName: group.objectName + ".row." + index
            text: modelData
        }
    }
    VessaSheetLine {
        objectName: group.objectName + ".more"
        visible: group.expanded && group.moreRow !== ""
        text: group.moreRow
    }
}
