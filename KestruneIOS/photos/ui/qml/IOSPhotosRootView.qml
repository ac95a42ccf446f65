import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// The Photos page: the signed-in library, or, while no session is connected, the way to connect.
Item {
    id: root

    required property IOSPhotosRootModel viewModel

    readonly property bool connected: root.viewModel.shareModel.isConnected

    // The viewer's fallback origin is centred in this area.
    // The loader sizes the page before it hands over the model.
    function reportSize() {
        if (root.viewModel)
            root.viewModel.setContentArea(root.width, root.height);
    }
    onWidthChanged: reportSize()
    onHeightChanged: reportSize()
    Component.onCompleted: reportSize()

    Item {
        objectName: "photos.library"
        anchors.fill: parent
        visible: root.connected

        IOSPhotosGrid {
            id: grid
            objectName: "photos.gridArea"
            anchors.fill: parent
            focus: true
            viewModel: root.viewModel
            onItemMenuRequested: (itemID, at, x, y) => itemMenu.openFor(itemID, at, x, y)
        }
        IOSPhotosTopBar {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            viewModel: root.viewModel.topBar
        }
        BusyIndicator {
            objectName: "photos.loading"
            anchors.centerIn: parent
            running: root.viewModel.showsFirstLoad
            visible: running
        }
        Label {
            objectName: "photos.empty"
            anchors.centerIn: parent
            text: "No photos to show."
            opacity: 0.7
            visible: root.viewModel.showsEmptyLibrary
        }
    }

    IOSPhotosItemMenu {
        id: itemMenu
        actions: root.viewModel.itemActions
        // The keys go back to the grid's focus ring, unless an entry opened a sheet that now has them.
        onClosed: if (!root.viewModel.isShowingContextMetadata) grid.forceActiveFocus()
    }
    IOSPhotosDownloadLinkSheet {
        url: root.viewModel.itemActions.createdLinkURL
        onCopyRequested: root.viewModel.itemActions.copyCreatedLink()
        onDismissed: root.viewModel.itemActions.dismissCreatedLink()
    }
    // The viewer's metadata sheet, once the viewer's details fill its place.
    Loader {
        objectName: "photos.metadataSheet"
        active: root.viewModel.isShowingContextMetadata && root.viewModel.itemActions.metadataSheet !== null
        sourceComponent: root.viewModel.itemActions.metadataSheet
    }
    IOSActivitySheet {
        viewModel: root.viewModel.itemActions.activitySheet
    }
    IOSLibraryV23AddToAlbumSheet {
        albums: root.viewModel.itemActions.otherAlbums
        presented: root.viewModel.itemActions.showingOtherAlbumSheet
        onChosen: (row) => root.viewModel.itemActions.chooseOtherAlbum(row)
        onCancelled: root.viewModel.itemActions.cancelOtherAlbum()
    }
    IOSLibraryAlbumFilterSheet {
        viewModel: root.viewModel.topBar.albumFilterSheet
    }
    IOSPhotosUploadSheet {
        viewModel: root.viewModel.upload
    }
    // The upload's picker; none until first needed.
    LibraryPickerDialog {
        viewModel: root.viewModel.upload.picker?.model ?? null
    }
    IOSPhotosPersonalAlbumDialog {
        objectName: "photos.selectionAlbumDialog"
        title: "Add Selected to Personal Album"
        albums: root.viewModel.topBar.selectionAlbums
        presented: root.viewModel.topBar.showingSelectionAlbumDialog
        onChosen: (row) => root.viewModel.topBar.chooseSelectionAlbum(row)
        onCancelled: root.viewModel.topBar.cancelSelectionAlbum()
    }
    IOSPhotosPersonalAlbumDialog {
        albums: root.viewModel.itemActions.personalAlbums
        presented: root.viewModel.itemActions.showingPersonalAlbumDialog
        onChosen: (row) => root.viewModel.itemActions.choosePersonalAlbum(row)
        onCancelled: root.viewModel.itemActions.cancelPersonalAlbum()
    }

    // While no session is connected: the restore under way, a retry, or signing in.
    IOSLibraryConnectView {
        objectName: "photos.connect"
        anchors.fill: parent
        visible: !root.connected
        shareModel: root.viewModel.shareModel
        onSignInRequested: root.viewModel.requestSignIn()
    }
}
