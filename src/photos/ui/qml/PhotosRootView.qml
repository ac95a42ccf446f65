import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// The Photos page: the signed-in library, or, while no session is connected, the way to connect.
Item {
    id: root

    required property PhotosRootModel viewModel
    // What the window shows beside an item's menu, for the menu's item; none without a window.
    property Component mediaPreview: null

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

        PhotosGrid {
            id: grid
            objectName: "photos.gridArea"
            anchors.fill: parent
            focus: true
            viewModel: root.viewModel
            onItemMenuRequested: (itemID, at, x, y) => itemMenu.openFor(itemID, at, x, y)
        }
        PhotosTopBar {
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

    PhotosItemMenu {
        id: itemMenu
        actions: root.viewModel.itemActions
        // The keys go back to the grid's focus ring, unless an entry opened a sheet that now has them.
        MenuFocus.onKeysReturned: grid.forceActiveFocus()
    }
    // The preview of the menu's item, beside the menu while it is open, once the viewer's details
    // fill its place. It takes no focus: the keys stay with the menu.
    Popup {
        id: itemPreview

        readonly property real gap: 12
        // The menu's place in the page: it opens in the coordinates of the cell it was opened at.
        readonly property var menuAt: itemMenu.visible && itemMenu.parent
            ? itemMenu.parent.mapToItem(root, itemMenu.x, itemMenu.y) : Qt.point(0, 0)

        objectName: "photos.itemPreview"
        visible: itemMenu.visible && root.mediaPreview !== null
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        // A black card around the preview: the picture's rounded corners are cut in its colour.
        // Its own corners stay within the picture's (radius at most 3.4 × the padding).
        padding: Theme.spacing
        // Right of the menu where it fits, else left of it, and inside the page.
        x: {
            const right = menuAt.x + itemMenu.width + gap;
            const left = menuAt.x - width - gap;
            const placed = right + width <= root.width - gap || left < gap ? right : left;
            return Math.max(gap, Math.min(placed, root.width - width - gap));
        }
        y: Math.max(gap, Math.min(menuAt.y, root.height - height - gap))
        background: Rectangle {
            color: Theme.pictureBackground
            radius: 27
        }
        contentItem: Loader {
            objectName: "photos.itemPreview.content"
            active: itemPreview.visible
            sourceComponent: root.mediaPreview
        }
    }
    PhotosDownloadLinkSheet {
        url: root.viewModel.itemActions.createdLinkURL
        onCopyRequested: root.viewModel.itemActions.copyCreatedLink()
        onDismissed: root.viewModel.itemActions.dismissCreatedLink()
    }
    ActivitySheet {
        viewModel: root.viewModel.itemActions.activitySheet
    }
    LibraryAddToAlbumSheet {
        albums: root.viewModel.itemActions.otherAlbums
        presented: root.viewModel.itemActions.showingOtherAlbumSheet
        onChosen: (row) => root.viewModel.itemActions.chooseOtherAlbum(row)
        onCancelled: root.viewModel.itemActions.cancelOtherAlbum()
    }
    LibraryAlbumFilterSheet {
        viewModel: root.viewModel.topBar.albumFilterSheet
    }
    PhotosUploadSheet {
        viewModel: root.viewModel.upload
    }
    // The upload's picker; none until first needed.
    LibraryPickerDialog {
        viewModel: root.viewModel.upload.picker?.model ?? null
    }
    PhotosPersonalAlbumDialog {
        objectName: "photos.selectionAlbumDialog"
        title: "Add Selected to Personal Album"
        albums: root.viewModel.topBar.selectionAlbums
        presented: root.viewModel.topBar.showingSelectionAlbumDialog
        onChosen: (row) => root.viewModel.topBar.chooseSelectionAlbum(row)
        onCancelled: root.viewModel.topBar.cancelSelectionAlbum()
    }
    PhotosPersonalAlbumDialog {
        albums: root.viewModel.itemActions.personalAlbums
        presented: root.viewModel.itemActions.showingPersonalAlbumDialog
        onChosen: (row) => root.viewModel.itemActions.choosePersonalAlbum(row)
        onCancelled: root.viewModel.itemActions.cancelPersonalAlbum()
    }

    // While no session is connected: the restore under way, a retry, or signing in.
    LibraryConnectView {
        objectName: "photos.connect"
        anchors.fill: parent
        visible: !root.connected
        shareModel: root.viewModel.shareModel
        onSignInRequested: root.viewModel.requestSignIn()
    }
}
