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

        // The items by name, newest last, until the grid takes this place.
        ListView {
            id: list
            objectName: "photos.list"
            anchors.fill: parent
            anchors.topMargin: errorLine.visible ? errorLine.height + 16 : 0
            clip: true
            model: root.viewModel.cells
            delegate: ItemDelegate {
                id: row
                required property string itemID
                required property string displayName
                required property bool isPlaceholder
                objectName: "photos.row." + itemID
                width: ListView.view.width
                height: isPlaceholder ? 0 : implicitHeight
                visible: !isPlaceholder
                text: displayName

                // The item's menu: a right click at the pointer, the Menu key or Shift+F10 at the
                // row. Qt 6.4's linter neither sees the page's menu from inside the list's
                // components (it is there) nor knows the mouse-button and key types.
                TapHandler {
                    acceptedButtons: Qt.RightButton // qmllint disable type property
                    onTapped: (point) => itemMenu.openFor(row.itemID, row, point.position.x, point.position.y) // qmllint disable unqualified
                }
                Keys.onMenuPressed: itemMenu.openFor(row.itemID, row, row.width / 2, row.height / 2) // qmllint disable unqualified
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) { // qmllint disable type property
                        itemMenu.openFor(row.itemID, row, row.width / 2, row.height / 2); // qmllint disable unqualified
                        event.accepted = true;
                    }
                }
            }
            ScrollBar.vertical: ScrollBar {}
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
        Label {
            id: errorLine
            objectName: "photos.error"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: Theme.error
            text: root.viewModel.error
            visible: root.viewModel.hasError
        }
    }

    IOSPhotosItemMenu {
        id: itemMenu
        actions: root.viewModel.itemActions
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
