import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// Asks which personal album an item goes into: one button per album, then Cancel.
Dialog {
    id: dialog

    required property LibraryAlbumChoiceListModel albums
    required property bool presented

    signal chosen(int row)
    signal cancelled()

    objectName: "personalAlbumDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    // Inside a low window, where its albums scroll under the title.
    height: parent ? Theme.sheetHeight(implicitHeight, parent.height) : implicitHeight
    modal: true
    focus: true
    title: "Add to Personal Album"
    closePolicy: Popup.CloseOnEscape

    onPresentedChanged: presented ? open() : close()
    onClosed: if (presented) cancelled()
    Component.onCompleted: if (presented) open()

    ScrollView {
        id: scroller
        objectName: "personalAlbumDialog.scroller"
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth
            spacing: Theme.spacing

            Repeater {
                model: dialog.albums

                // Qt 6.4's linter does not see the dialog's id from inside the delegate; it is there.
                delegate: Button {
                    id: albumButton
                    required property int index
                    required property string albumID
                    required property string title

                    objectName: "personalAlbumDialog.album." + albumID
                    Layout.fillWidth: true
                    text: title
                    contentItem: PlainControlLabel { control: albumButton }
                    onClicked: dialog.chosen(index) // qmllint disable unqualified
                }
            }
            Button {
                objectName: "personalAlbumDialog.cancel"
                Layout.fillWidth: true
                text: "Cancel"
                flat: true
                onClicked: dialog.cancelled()
            }
        }
    }
}
