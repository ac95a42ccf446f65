import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrune.Ui

// Adds one item to another shared album: one row per album it is given, in that order, or a note
// that there is none. A choice closes the sheet at once; the copy goes on in the sharing model,
// which reports how it went.
Dialog {
    id: sheet

    // The albums offered; the opener decides which.
    required property LibraryAlbumChoiceListModel albums
    required property bool presented

    signal chosen(int row)
    signal cancelled()

    objectName: "addToAlbumSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 32 : 440)
    height: parent ? Theme.sheetHeight(480, parent.height) : 480
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    onPresentedChanged: presented ? open() : close()
    // Escape, or the window closing it: the opener lets go of the item.
    onClosed: if (presented) cancelled()
    Component.onCompleted: if (presented) open()

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.smallSpacing
            anchors.rightMargin: Theme.smallSpacing

            ToolButton {
                objectName: "addToAlbumSheet.cancel"
                text: "Cancel"
                onClicked: sheet.cancelled()
            }
            Label {
                objectName: "addToAlbumSheet.title"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Add to Other Album"
                font.bold: true
            }
            // Keeps the title centred.
            Item {
                Layout.preferredWidth: 60
            }
        }
    }

    Column {
        objectName: "addToAlbumSheet.empty"
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: Theme.spacing
        visible: sheet.albums.count === 0

        IconImage {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44
            height: 44
            source: "rectangle.stack.badge.plus.svg"
            color: Theme.secondary
        }
        Label {
            objectName: "addToAlbumSheet.emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "No Other Writable Albums"
            font.pixelSize: Theme.titleSize
            font.bold: true
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "You need Editor or Owner access to another Gallery before this item can be added there."
            wrapMode: Text.Wrap
            color: Theme.secondary
        }
    }

    ListView {
        objectName: "addToAlbumSheet.list"
        anchors.fill: parent
        visible: sheet.albums.count > 0
        clip: true
        model: sheet.albums

        // Qt 6.4's linter does not see the sheet's id from inside the delegate; it is there.
        delegate: ItemDelegate {
            id: row

            required property int index
            required property string albumID
            required property string title
            required property string detail

            objectName: "addToAlbumSheet.row." + albumID
            width: ListView.view.width
            onClicked: sheet.chosen(index) // qmllint disable unqualified

            contentItem: RowLayout {
                spacing: Theme.largeSpacing

                IconImage {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    source: "photo.on.rectangle.angled.svg"
                    color: row.palette.text
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.tightSpacing

                    Label {
                        objectName: "addToAlbumSheet.name"
                        Layout.fillWidth: true
                        text: row.title
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "addToAlbumSheet.role"
                        Layout.fillWidth: true
                        text: row.detail
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.smallSize
                        color: Theme.secondary
                    }
                }
                IconImage {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    source: "plus.circle.svg"
                    color: Theme.secondary
                }
            }
        }
    }
}
