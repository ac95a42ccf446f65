import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The server's details of an item at the end of the metadata sheet: its sections and a note on
// where they come from, the load's error under "Additional details", or a progress row.
ColumnLayout {
    id: block

    required property ZorvaneRemoteMetadataDetails details

    objectName: "metadataSheet.remote"
    spacing: Theme.smallSpacing

    Repeater {
        objectName: "metadataSheet.remoteSections"
        model: block.details.sections
        delegate: ZorvaneMetadataSectionView {
            Layout.fillWidth: true
        }
    }
    Label {
        objectName: "metadataSheet.remoteNote"
        Layout.fillWidth: true
        Layout.topMargin: Theme.padding
        visible: block.details.state === ZorvaneRemoteMetadataDetails.Loaded
        text: "Additional details use the server\u2019s metadata cache when available. Older servers use a small part of the original. Some fields may be unavailable."
        wrapMode: Text.Wrap
        font.pixelSize: Theme.detailSize
        color: Theme.secondary
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: block.details.state === ZorvaneRemoteMetadataDetails.Failed
        spacing: Theme.smallSpacing

        Label {
            Layout.fillWidth: true
            Layout.topMargin: Theme.padding
            text: "Additional details"
            font.pixelSize: Theme.detailSize
            font.capitalization: Font.AllUppercase
            color: Theme.secondary
        }
        Label {
            objectName: "metadataSheet.remoteError"
            Layout.fillWidth: true
            text: block.details.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondary
        }
    }
    RowLayout {
        objectName: "metadataSheet.remoteLoading"
        Layout.fillWidth: true
        Layout.topMargin: Theme.padding
        visible: block.details.state === ZorvaneRemoteMetadataDetails.Loading
        spacing: Theme.spacing

        BusyIndicator {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            running: parent.visible
        }
        Label {
            Layout.fillWidth: true
            text: "Loading additional details…"
        }
    }
}
