import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrune.Ui

// One row of the album filter sheet: its title, and a checkmark while it is chosen. The whole row
// takes the click.
ItemDelegate {
    id: row

    required property string title
    required property bool chosen

    Accessible.name: title
    Accessible.checked: chosen

    contentItem: RowLayout {
        spacing: Theme.spacing

        Label {
            objectName: row.objectName + ".title"
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
        IconImage {
            objectName: row.objectName + ".checkmark"
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            visible: row.chosen
            source: "checkmark.svg"
            color: Theme.accent
        }
    }
}
