import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// One asset of the library picker: its thumbnail (or its name until one is decoded), a video
// mark, and the pick number in click order.
Item {
    id: tile

    required property LibraryPickerModel viewModel
    required property int index
    required property string localIdentifier
    required property string title
    required property int selectionNumber
    required property bool isVideo
    // The keyboard's place in the grid.
    property bool showsFocus: false

    signal clicked()

    Accessible.role: Accessible.CheckBox
    Accessible.name: tile.title
    Accessible.checkable: true
    Accessible.checked: tile.selectionNumber > 0

    Rectangle {
        id: frame
        anchors.fill: parent
        anchors.margins: 2
        color: tile.palette.midlight
        clip: true

        Label {
            objectName: "tileTitle"
            anchors.centerIn: parent
            width: parent.width - 12
            visible: !thumbnail.loaded
            text: tile.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 3
            elide: Text.ElideRight
            color: tile.palette.placeholderText
            font.pixelSize: Theme.tinySize
        }

        LibraryPickerThumbnail {
            id: thumbnail
            objectName: "tileThumbnail"
            anchors.fill: parent
            picker: tile.viewModel
            localIdentifier: tile.localIdentifier
        }

        Rectangle {
            visible: tile.isVideo
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: Theme.smallSpacing
            width: videoLabel.implicitWidth + 8
            height: videoLabel.implicitHeight + 2
            radius: 3
            color: Theme.mediaShade

            Label {
                id: videoLabel
                anchors.centerIn: parent
                text: "Video"
                color: Theme.mediaForeground
                font.pixelSize: Theme.badgeSize
            }
        }

        Rectangle {
            objectName: "tileSelection"
            anchors.fill: parent
            visible: tile.selectionNumber > 0
            color: "transparent"
            border.width: 3
            border.color: tile.palette.highlight
        }

        Rectangle {
            objectName: "tileNumber"
            visible: tile.selectionNumber > 0
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 5
            width: Math.max(22, number.implicitWidth + 10)
            height: 22
            radius: 11
            color: tile.palette.highlight
            border.width: 1.5
            border.color: Theme.mediaForeground

            Label {
                id: number
                anchors.centerIn: parent
                text: tile.selectionNumber
                textFormat: Text.PlainText
                color: tile.palette.highlightedText
                font.pixelSize: Theme.tinySize
                font.bold: true
            }
        }

        Rectangle {
            anchors.fill: parent
            visible: tile.showsFocus
            color: "transparent"
            border.width: 1
            border.color: tile.palette.text
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: tile.clicked()
    }
}
