import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// A section's page until its content exists: its name and one line about it.
Pane {
    id: placeholder

    required property string title
    required property string detail

    Column {
        anchors.centerIn: parent
        spacing: Theme.spacing

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.placeholderTitleSize
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: placeholder.detail
            textFormat: Text.PlainText
            opacity: 0.7
        }
    }
}
