import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// An album's items in four columns of squares one point apart, shared by the album screens: the
// error line above the rows, drag-to-select over them, the viewer's hooks, the kept position and
// the item menu. A click, Enter, Space, a right click, a held finger and the menu keys go to the
// model, which decides what they do.
FocusScope {
    id: gridRoot

    required property AlbumGridModel viewModel
    readonly property ListView view: library.view
    // Four columns and three 1-point gaps across the width.
    readonly property real side: Math.max((gridRoot.width - 3) * 0.25, 1)
    readonly property real spacing: 1

    // The item's menu, to open at (x, y) in `at`, the item's cell.
    signal itemMenuRequested(string itemID, Item at, real x, real y)

    LibraryGrid {
        id: library
        anchors.fill: parent
        focus: true
        name: "album"
        cells: gridRoot.viewModel.cells
        columns: 4
        side: gridRoot.side
        spacing: gridRoot.spacing
        itemIDs: gridRoot.viewModel.selectionOrder
        scope: gridRoot.viewModel.gridScope
        presenter: gridRoot.viewModel.presenter
        // Qt 6.4's linter does not see the sharing model as the fetcher it is.
        shareModel: gridRoot.viewModel.shareModel // qmllint disable type
        restoration: gridRoot.viewModel.restoration
        accountID: gridRoot.viewModel.shareModel.authenticatedAccountID
        scenePhase: gridRoot.viewModel.scenePhase
        selection: gridRoot.viewModel
        selectionEnabled: gridRoot.viewModel.selectionInteractionEnabled
        spaceToggles: true
        error: gridRoot.viewModel.error
        hasError: gridRoot.viewModel.hasError

        onRangeActiveChanged: gridRoot.viewModel.selectionDragActive = library.rangeActive
        onItemTapped: itemID => gridRoot.viewModel.tapItem(itemID)
        onItemToggled: itemID => gridRoot.viewModel.toggleItem(itemID)
        onMenuRequested: (itemID, at, x, y) => {
            if (gridRoot.viewModel.contextMenuAllowed(itemID))
                gridRoot.itemMenuRequested(itemID, at, x, y);
        }
    }

    BusyIndicator {
        objectName: "album.loading"
        anchors.centerIn: parent
        running: gridRoot.viewModel.showsFirstLoad
        visible: running
    }
    Label {
        objectName: "album.empty"
        anchors.centerIn: parent
        text: "No items to show."
        opacity: 0.7
        visible: gridRoot.viewModel.showsEmpty
    }

    // The item menu. The shared album's own entries hide, taking no room, where they do not apply.
    component AlbumMenuItem: MenuItem {
        height: visible ? implicitHeight : 0
    }
    Menu {
        id: itemMenu
        objectName: "album.itemMenu"

        // The item the menu was opened for.
        property string itemID: ""
        readonly property PhotosItemActions actions: gridRoot.viewModel.itemActions

        // The keys go back to the grid, unless an entry opened a dialog that now has them.
        MenuFocus.onKeysReturned: library.forceActiveFocus()

        AlbumMenuItem {
            objectName: "album.itemMenu.createDownloadLink"
            text: "Create Download Link"
            icon.source: "link.badge.plus.svg"
            onTriggered: gridRoot.viewModel.createDownloadLink(itemMenu.itemID)
        }
        AlbumMenuItem {
            objectName: "album.itemMenu.metadata"
            text: "Metadata"
            icon.source: "info.circle.svg"
            enabled: itemMenu.actions.canShowMetadata
            onTriggered: itemMenu.actions.showMetadata(itemMenu.itemID)
        }
        AlbumMenuItem {
            objectName: "album.itemMenu.copy"
            text: "Copy"
            icon.source: "doc.on.doc.svg"
            enabled: itemMenu.actions.canCopy
            onTriggered: itemMenu.actions.copy(itemMenu.itemID)
        }
        AlbumMenuItem {
            objectName: "album.itemMenu.share"
            text: "Share"
            icon.source: "square.and.arrow.up.svg"
            enabled: itemMenu.actions.canShare
            onTriggered: itemMenu.actions.share(itemMenu.itemID)
        }
        AlbumMenuItem {
            objectName: "album.itemMenu.addToPersonalAlbum"
            text: "Add to Personal Album"
            icon.source: "person.crop.rectangle.stack.svg"
            visible: gridRoot.viewModel.offersPersonalAlbums
            enabled: itemMenu.actions.canAddToPersonalAlbum
            onTriggered: itemMenu.actions.addToPersonalAlbum(itemMenu.itemID)
        }
        AlbumMenuItem {
            objectName: "album.itemMenu.addToOtherAlbum"
            text: "Add to Other Album"
            icon.source: "rectangle.stack.badge.plus.svg"
            enabled: itemMenu.actions.canAddToOtherAlbum
            onTriggered: itemMenu.actions.addToOtherAlbum(itemMenu.itemID)
        }
        AlbumMenuItem {
            objectName: "album.itemMenu.setAlbumCover"
            text: "Set as Album Cover"
            icon.source: "photo.badge.checkmark.svg"
            visible: gridRoot.viewModel.offersOwnerEntries
            enabled: gridRoot.viewModel.canSetAlbumCover
            onTriggered: gridRoot.viewModel.setAlbumCover(itemMenu.itemID)
        }
        MenuSeparator {
            visible: gridRoot.viewModel.offersOwnerEntries
            height: visible ? implicitHeight : 0
        }
        AlbumMenuItem {
            objectName: "album.itemMenu.delete"
            text: "Delete"
            icon.source: "trash.svg"
            icon.color: Theme.error
            visible: gridRoot.viewModel.offersOwnerEntries
            onTriggered: gridRoot.viewModel.requestDelete(itemMenu.itemID)
        }
    }
    onItemMenuRequested: (itemID, at, x, y) => {
        if (!itemMenu.actions.prepareMenu(itemID))
            return;
        itemMenu.itemID = itemID;
        itemMenu.popup(at, x, y);
    }

    PhotosDownloadLinkSheet {
        url: gridRoot.viewModel.createdLinkURL
        onCopyRequested: gridRoot.viewModel.copyCreatedLink()
        onDismissed: gridRoot.viewModel.dismissCreatedLink()
    }
    ActivitySheet {
        viewModel: itemMenu.actions.activitySheet
    }
    LibraryAddToAlbumSheet {
        id: otherAlbumSheet
        albums: itemMenu.actions.otherAlbums
        presented: itemMenu.actions.showingOtherAlbumSheet
        onChosen: row => itemMenu.actions.chooseOtherAlbum(row)
        onCancelled: itemMenu.actions.cancelOtherAlbum()
    }
    PhotosPersonalAlbumDialog {
        id: personalAlbumDialog
        albums: itemMenu.actions.personalAlbums
        presented: itemMenu.actions.showingPersonalAlbumDialog
        onChosen: row => itemMenu.actions.choosePersonalAlbum(row)
        onCancelled: itemMenu.actions.cancelPersonalAlbum()
    }
    // The upload's picker; none until first needed.
    LibraryPickerDialog {
        viewModel: gridRoot.viewModel.picker?.model ?? null
    }
}
