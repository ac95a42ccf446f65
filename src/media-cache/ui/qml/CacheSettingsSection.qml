import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The "Storage" section of the library settings: the caches' size, once measured, and the button
// that empties them. Each showing measures again.
ColumnLayout {
    id: section

    required property CacheSettingsSectionModel viewModel

    objectName: "cacheSection"
    spacing: Theme.compactSpacing
    onVisibleChanged: if (visible) viewModel.refreshSize()
    Component.onCompleted: if (visible) viewModel.refreshSize()

    Label {
        id: header

        objectName: "cacheSection.header"
        text: "Storage"
        font.bold: true
        opacity: 0.7
    }
    Pane {
        id: card

        Layout.fillWidth: true
        padding: Theme.padding
        background: Rectangle {
            radius: 10
            color: card.palette.base
            border.color: card.palette.mid
            border.width: 1
        }

        ColumnLayout {
            width: parent.width
            spacing: Theme.mediumSpacing

            RowLayout {
                objectName: "cacheSection.sizeRow"
                Layout.fillWidth: true
                visible: section.viewModel.hasSize
                Label {
                    Layout.fillWidth: true
                    text: "Thumbnail and Metadata Cache"
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "cacheSection.size"
                    text: section.viewModel.sizeText
                    textFormat: Text.PlainText
                    opacity: 0.7
                }
            }
            Button {
                id: clearButton
                objectName: "cacheSection.clear"
                text: section.viewModel.clearButtonTitle
                contentItem: PlainControlLabel { control: clearButton }
                enabled: !section.viewModel.clearing
                onClicked: section.viewModel.clearCaches()
            }
        }
    }
    Label {
        id: footnote

        objectName: "cacheSection.footnote"
        Layout.fillWidth: true
        text: "Clears local thumbnails, previews and metadata. Original media, exported files, saved login and unfinished transfers are kept."
        wrapMode: Text.Wrap
        // A step below the body text.
        font.pixelSize: Theme.badgeSize
        opacity: 0.7
    }
    Label {
        objectName: "cacheSection.message"
        Layout.fillWidth: true
        visible: section.viewModel.hasMessage
        text: section.viewModel.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: footnote.font.pixelSize
        opacity: 0.7
    }
}
