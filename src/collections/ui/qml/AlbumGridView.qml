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
    readonly property GridView view: grid
    // Four columns and three 1-point gaps across the width.
    readonly property real side: Math.max((gridRoot.width - 3) * 0.25, 1)
    readonly property real spacing: 1

    // The item's menu, to open at (x, y) in `at`, the item's cell.
    signal itemMenuRequested(string itemID, Item at, real x, real y)

    function tap(row, itemID) {
        grid.currentIndex = row;
        grid.forceActiveFocus();
        gridRoot.viewModel.tapItem(itemID);
    }
    function requestMenu(row, itemID, x, y) {
        grid.currentIndex = row;
        grid.forceActiveFocus();
        const at = grid.currentItem;
        if (at && gridRoot.viewModel.contextMenuAllowed(itemID))
            gridRoot.itemMenuRequested(itemID, at, x === undefined ? at.width / 2 : x, y === undefined ? at.height / 2 : y);
    }
    // The item's cell under a point of `item`; the space between and below takes no input.
    function cellAt(item, position) {
        const inContent = grid.contentItem.mapFromItem(item, position.x, position.y);
        const row = grid.indexAt(inContent.x, inContent.y);
        const itemID = gridRoot.viewModel.cells.itemIDAt(row);
        return itemID === "" ? null : {
            row: row,
            itemID: itemID,
            cell: grid.itemAtIndex(row)
        };
    }
    function tapAt(item, position) {
        const hit = gridRoot.cellAt(item, position);
        if (hit)
            gridRoot.tap(hit.row, hit.itemID);
    }
    // At the pointer, or at the cell's middle for a held finger.
    function requestMenuAt(item, position, atPointer) {
        const hit = gridRoot.cellAt(item, position);
        if (!hit)
            return;
        if (!atPointer || !hit.cell)
            return gridRoot.requestMenu(hit.row, hit.itemID);
        const inCell = hit.cell.mapFromItem(item, position.x, position.y);
        gridRoot.requestMenu(hit.row, hit.itemID, inCell.x, inCell.y);
    }
    function moveFocus(columnsRight, rowsDown) {
        const row = gridRoot.viewModel.focusMove(grid.currentIndex, columnsRight, rowsDown);
        if (row < 0)
            return;
        grid.currentIndex = row;
        grid.positionViewAtIndex(row, GridView.Contain);
    }
    function focusedItemID() {
        return gridRoot.viewModel.cells.itemIDAt(grid.currentIndex);
    }

    // The item at the top is kept for the window, and the album opens on it again.
    RestorableGridPosition {
        view: grid
        restoration: gridRoot.viewModel.restoration
        scenePhase: gridRoot.viewModel.scenePhase
        key: gridRoot.viewModel.gridScope
        itemIDs: gridRoot.viewModel.selectionOrder
        columns: 4
        rowHeight: grid.cellHeight
        placeholders: 0
        accountID: gridRoot.viewModel.shareModel.authenticatedAccountID
        defaultToEnd: false
    }

    // The viewer flies out of and back into the cells, and brings its item's cell into view;
    // while it is up the grid takes no clicks or scrolling.
    ImmersiveGridSync {
        id: viewerSync
        presenter: gridRoot.viewModel.presenter
        scope: gridRoot.viewModel.gridScope
        view: grid
        model: gridRoot.viewModel.cells
    }

    // Drag-to-select, laid over exactly the rows inside the view: its origin is the first cell's
    // top-left corner.
    PhotoSelectionInteraction {
        id: selectionInteraction
        objectName: "album.selectionInteraction"
        parent: grid.contentItem
        x: 0
        y: 0
        z: 2
        width: grid.width
        height: Math.ceil(grid.count / 4) * grid.cellHeight

        orderedIDs: gridRoot.viewModel.selectionOrder
        interactionEnabled: gridRoot.viewModel.selectionInteractionEnabled
        columns: 4
        cellWidth: gridRoot.side
        spacing: gridRoot.spacing
        topExclusion: 0
        leadingPlaceholders: 0
        selection: gridRoot.viewModel
        scenePhase: gridRoot.viewModel.scenePhase
        onRangeActiveChanged: gridRoot.viewModel.selectionDragActive = selectionInteraction.rangeActive
        // The presses it takes on the items are still the grid's taps and holds.
        onTapped: position => gridRoot.tapAt(selectionInteraction, position)
        onHeld: position => gridRoot.requestMenuAt(selectionInteraction, position, false)
    }

    Item {
        id: viewport
        anchors.fill: parent
        clip: true

        GridView {
            id: grid
            objectName: "album.grid"
            // A hair more than four cells need, so the view never rounds a column away.
            width: 4 * grid.cellWidth + 0.5
            height: viewport.height
            focus: true
            model: gridRoot.viewModel.cells
            cellWidth: gridRoot.side + gridRoot.spacing
            cellHeight: grid.cellWidth
            currentIndex: -1
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            interactive: !viewerSync.frozen
            enabled: !viewerSync.frozen

            // Qt 6.4's linter cannot see the file's ids from inside a view's inline component.
            header: Item {
                width: viewport.width // qmllint disable unqualified
                height: errorLine.visible ? errorLine.implicitHeight + 8 : 0

                Label {
                    id: errorLine
                    objectName: "album.error"
                    x: 16
                    y: 4
                    width: parent.width - 32
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.smallSize
                    color: Theme.error
                    text: gridRoot.viewModel.error // qmllint disable unqualified
                    visible: gridRoot.viewModel.hasError // qmllint disable unqualified
                }
            }

            // As for the header: the ids are the file's own.
            delegate: Item {
                id: cell

                required property var item
                required property string itemID
                required property string selectionMark

                objectName: "album.cell." + cell.itemID
                width: gridRoot.side // qmllint disable unqualified
                height: gridRoot.side // qmllint disable unqualified

                // The viewer flies from this cell and back into it; the cell hides while its item shows.
                ImmersiveSourceCell {
                    id: viewerSource
                    itemID: cell.itemID
                    scope: gridRoot.viewModel.gridScope // qmllint disable unqualified
                    presenter: gridRoot.viewModel.presenter // qmllint disable unqualified
                }
                LibrarySquareThumbnail {
                    objectName: "album.picture." + cell.itemID
                    anchors.fill: parent
                    opacity: viewerSource.hidden ? 0 : 1
                    item: cell.item
                    // Qt 6.4's linter does not see the sharing model as the fetcher it is.
                    shareViewModel: gridRoot.viewModel.shareModel // qmllint disable type unqualified
                }
                Image {
                    id: mark
                    objectName: "album.mark." + cell.itemID
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: Theme.smallSpacing
                    width: Theme.titleSize + 2
                    height: width
                    visible: cell.selectionMark !== ""
                    // Drawn sharp at twice the size; Qt 6.4's linter knows no size type.
                    sourceSize: Qt.size(mark.width * 2, mark.height * 2) // qmllint disable type property unqualified
                    source: cell.selectionMark === "" ? "" : "qrc:/Kestrune/Ui/" + cell.selectionMark + ".svg"
                }
            }

            // The cells' clicks, right clicks and fingers, taken once for all of them.
            // Qt 6.4's linter knows no mouse-button type.
            TapHandler {
                id: leftTap
                acceptedButtons: Qt.LeftButton // qmllint disable type property
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad | PointerDevice.Stylus
                onTapped: point => gridRoot.tapAt(leftTap.parent, point.position)
            }
            TapHandler {
                id: rightTap
                acceptedButtons: Qt.RightButton // qmllint disable type property
                // A finger has no buttons, so without this every finger tap would open the menu too.
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad | PointerDevice.Stylus
                onTapped: point => gridRoot.requestMenuAt(rightTap.parent, point.position, true)
            }
            // A finger: a tap opens, a press held opens the menu; the release after a hold is no tap.
            TapHandler {
                id: fingerTap
                property bool held: false
                acceptedDevices: PointerDevice.TouchScreen
                onPressedChanged: {
                    if (fingerTap.pressed)
                        fingerTap.held = false;
                }
                onTapped: point => {
                    if (!fingerTap.held)
                        gridRoot.tapAt(fingerTap.parent, point.position);
                }
                onLongPressed: {
                    fingerTap.held = true;
                    // Qt 6.4's linter knows no point type.
                    gridRoot.requestMenuAt(fingerTap.parent, fingerTap.point.position, false); // qmllint disable type
                }
            }

            Keys.onPressed: event => {
                const menuKeys = event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier));
                const focused = gridRoot.focusedItemID();
                if (event.key === Qt.Key_Left)
                    gridRoot.moveFocus(-1, 0);
                else if (event.key === Qt.Key_Right)
                    gridRoot.moveFocus(1, 0);
                else if (event.key === Qt.Key_Up)
                    gridRoot.moveFocus(0, -1);
                else if (event.key === Qt.Key_Down)
                    gridRoot.moveFocus(0, 1);
                else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && focused !== "")
                    gridRoot.tap(grid.currentIndex, focused);
                else if (event.key === Qt.Key_Space && focused !== "")
                    gridRoot.viewModel.toggleItem(focused);
                else if (menuKeys && focused !== "")
                    gridRoot.requestMenu(grid.currentIndex, focused);
                else
                    return;
                event.accepted = true;
            }

            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
        }
        // The keyboard's focus ring, laid into the current cell while the grid has the focus.
        Rectangle {
            id: focusRing
            objectName: "album.focusRing"
            parent: grid.currentItem
            anchors.fill: focusRing.parent
            color: "transparent"
            border.color: Theme.accent
            border.width: 3
            visible: focusRing.parent !== null && grid.activeFocus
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
        MenuFocus.onKeysReturned: grid.forceActiveFocus()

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
