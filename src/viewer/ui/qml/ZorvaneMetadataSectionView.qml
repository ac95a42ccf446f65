import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// One titled group of metadata rows: the label on the left, the value on the right, selectable so
// it can be copied. Every text comes from data and shows as it stands.
ColumnLayout {
    id: sectionView

    // An empty title draws no header.
    required property string title
    // {rowID, label, value} maps, in order.
    required property var rows

    spacing: 0

    Label {
        objectName: "metadata.sectionTitle"
        Layout.fillWidth: true
        Layout.topMargin: Theme.padding
        Layout.bottomMargin: Theme.smallSpacing
        visible: sectionView.title.length > 0
        text: sectionView.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.detailSize
        font.capitalization: Font.AllUppercase
        color: Theme.secondary
        elide: Text.ElideRight
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: rowColumn.implicitHeight
        radius: 10
        color: Theme.tertiaryFill

        Column {
            id: rowColumn
            width: parent.width

            Repeater {
                model: sectionView.rows

                // Qt 6.4's linter does not see the section's id from inside the delegate; it is there.
                delegate: Item {
                    id: line

                    required property var modelData
                    required property int index

                    objectName: "metadata.row"
                    width: rowColumn.width // qmllint disable unqualified
                    implicitHeight: Math.max(label.implicitHeight, value.implicitHeight) + 2 * Theme.spacing

                    Label {
                        id: label
                        objectName: "metadata.rowLabel"
                        x: Theme.padding
                        y: Theme.spacing
                        width: (line.width - 2 * Theme.padding) * 0.4
                        text: line.modelData.label
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                    }
                    TextEdit {
                        id: value
                        objectName: "metadata.rowValue"
                        x: label.x + label.width + Theme.spacing
                        y: Theme.spacing
                        width: line.width - x - Theme.padding
                        text: line.modelData.value
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        selectByKeyboard: true
                        wrapMode: TextEdit.WrapAnywhere
                        horizontalAlignment: TextEdit.AlignRight
                        color: Theme.secondary
                        selectionColor: Theme.accent
                        font.pixelSize: label.font.pixelSize
                    }
                    Rectangle {
                        x: Theme.padding
                        width: line.width - Theme.padding
                        height: 1
                        anchors.bottom: parent.bottom
                        color: Theme.secondaryFill
                        visible: line.index < sectionView.rows.length - 1 // qmllint disable unqualified
                    }
                }
            }
        }
    }
}
