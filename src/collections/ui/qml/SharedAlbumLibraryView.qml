import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// One shared album: its toolbar over the album grid, with the dialogs that add items to a
// personal album and that ask before a delete. The page around it shows the title.
Item {
    id: root

    required property SharedAlbumModel viewModel

    AlbumScreen {
        anchors.fill: parent
        focus: true
        viewModel: root.viewModel
        offersSelectionToPersonalAlbum: true
        personalAlbumsAvailable: root.viewModel.hasPersonalAlbums
        onAddSelectionToPersonalAlbumRequested: root.viewModel.showSelectedAlbumPicker()
    }

    PhotosPersonalAlbumDialog {
        objectName: "album.selectedAlbumDialog"
        title: "Add Selected to Personal Album"
        albums: root.viewModel.personalAlbums
        presented: root.viewModel.showingSelectedAlbumPicker
        onChosen: row => root.viewModel.chooseSelectedAlbum(row)
        onCancelled: root.viewModel.cancelSelectedAlbumPicker()
    }

    Dialog {
        id: deleteDialog
        objectName: "album.deleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(380, parent ? parent.width - 32 : 380)
        modal: true
        focus: true
        title: root.viewModel.deleteTitle
        header: PlainDialogTitle { dialog: deleteDialog }
        closePolicy: Popup.CloseOnEscape

        readonly property bool presented: root.viewModel.showingDeleteConfirmation
        onPresentedChanged: deleteDialog.presented ? deleteDialog.open() : deleteDialog.close()
        // Cancel is the default: Enter does not delete.
        onOpened: cancelButton.forceActiveFocus()
        onClosed: root.viewModel.cancelDelete()

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.spacing

            Label {
                objectName: "album.deleteDialog.message"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: "The immutable blob is only removed when no catalog reference needs it."
            }
            RowLayout {
                // Qt 6.4's linter knows no alignment type.
                Layout.alignment: Qt.AlignRight // qmllint disable type property
                spacing: Theme.spacing

                Button {
                    id: cancelButton
                    objectName: "album.deleteDialog.cancel"
                    text: "Cancel"
                    onClicked: root.viewModel.cancelDelete()
                    Keys.onReturnPressed: root.viewModel.cancelDelete()
                    Keys.onEnterPressed: root.viewModel.cancelDelete()
                }
                Button {
                    objectName: "album.deleteDialog.delete"
                    text: "Delete"
                    palette.buttonText: Theme.error
                    onClicked: root.viewModel.confirmDelete()
                }
            }
        }
    }
}
