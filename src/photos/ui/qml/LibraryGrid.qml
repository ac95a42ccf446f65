import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// The library's square grid, shared by the Photos page, the album grids and Recently Uploaded:
// rows of square cells in a ListView that reuses its rows as it scrolls (Qt's GridView makes a
// new cell for every one a scroll brings in). Every cell is addressed by its index in `cells`,
// mapped through LibraryGridRows to its row. The grid takes the cells' clicks, fingers and keys
// once for all of them and reports what was asked (`itemTapped`, `itemToggled`, `menuRequested`);
// the page's model decides what they do. It carries the focus ring, drag-to-select, the viewer's
// hooks and the kept position.
FocusScope {
    id: gridRoot

    // The cells: the empty cells before the items, then one per item.
    required property PhotosItemListModel cells
    // Names the grid's parts: "<name>.grid", "<name>.cell.<item id>", "<name>.focusRing", …
    required property string name
    required property int columns
    // A cell's side as drawn and the gap between cells.
    required property real side
    property real spacing: 1
    // A bar lies over this much of the grid; content scrolls under it.
    property real topMargin: 0
    // The items in grid order (a QStringList), for the kept position and drag-to-select.
    required property var itemIDs
    // The viewer's scope for these cells, which is also the kept position's key.
    required property string scope
    required property ImmersivePresenting presenter
    required property ZorvaneSharePreviewFetcher shareModel
    required property SceneRestorationModel restoration
    required property string accountID
    // The window's phase (a ScenePhases.ScenePhase).
    property int scenePhase: 0
    // Without a kept item, open at the last row rather than the first.
    property bool defaultToEnd: false
    // The holder of the selection for drag-to-select (a PhotoSelectionBinding); none: no dragging.
    property QtObject selection: null
    property bool selectionEnabled: false
    property bool badges: false
    // Space asks to toggle the focused item.
    property bool spaceToggles: false
    // Ctrl+wheel and two fingers report a zoom.
    property bool wheelZooms: false
    property bool acceptsPinch: false
    // The line above the rows, scrolling with them.
    property string error: ""
    property bool hasError: false
    property int scrollBarPolicy: ScrollBar.AsNeeded

    readonly property ListView view: grid
    readonly property LibraryGridRowsSource rows: rowModel
    // A range drag runs.
    readonly property bool rangeActive: selectionInteraction.rangeActive
    // The viewer shows an item of this grid: the grid takes no clicks or scrolling.
    readonly property bool frozen: viewerSync.frozen
    readonly property bool scrolling: scrollAnimation.running

    // A click, a finger's tap or Enter on an item.
    signal itemTapped(string itemID)
    // Space on the focused item, where `spaceToggles`.
    signal itemToggled(string itemID)
    // The item's menu, to open at (x, y) in `at`, the item's cell.
    signal menuRequested(string itemID, Item at, real x, real y)
    // An item's cell came into being, or a reused cell now shows the item.
    signal cellShown(string itemID)
    // Ctrl+wheel: the wheel's angle, in eighths of a degree.
    signal wheelZoomed(int angleDelta)
    // Two fingers: their live scale, and the last one when they lift.
    signal pinchMoved(real scale)
    signal pinchFinished(real scale)

    // The cell item at `index` while its row is made; null otherwise.
    function cellItem(index: int): Item {
        const row = grid.itemAtIndex(rowModel.rowOfCell(index)) as LibraryGridRow;
        return row ? row.cellAt(rowModel.columnOfCell(index)) : null;
    }
    // The first row's top in the view's content, from the row at the middle of the view; the
    // arguments are what moves it.
    function firstRowTop(contentY, originY, pitch, rows) {
        const index = grid.indexAt(0, contentY + grid.height / 2);
        const row = index >= 0 && index < rows ? grid.itemAtIndex(index) : null;
        return row ? row.y - index * pitch : originY + (grid.headerItem ? grid.headerItem.height : 0);
    }
    function tap(index, itemID) {
        grid.currentCell = index;
        grid.forceActiveFocus();
        gridRoot.itemTapped(itemID);
    }
    function requestMenu(index, itemID, x, y, atMiddle) {
        grid.currentCell = index;
        grid.forceActiveFocus();
        let at = gridRoot.cellItem(index);
        if (!at) {
            // A focus set from outside may lie on a row not made yet.
            grid.positionViewAtIndex(rowModel.rowOfCell(index), ListView.Contain);
            at = gridRoot.cellItem(index);
        }
        if (!at)
            return;
        gridRoot.menuRequested(itemID, at, atMiddle ? at.width / 2 : x, atMiddle ? at.height / 2 : y);
    }
    // The item's cell under a point of `item`; empty cells, cells past the last and the space
    // beside the rows take no input.
    function cellAt(item, position) {
        const inContent = grid.contentItem.mapFromItem(item, position.x, position.y);
        const index = rowModel.cellAt(inContent.x, inContent.y - grid.rowsTop, grid.cellWidth);
        const itemID = gridRoot.cells.itemIDAt(index);
        return itemID === "" ? null : {
            index: index,
            itemID: itemID
        };
    }
    function tapAt(item, position) {
        const hit = gridRoot.cellAt(item, position);
        if (hit)
            gridRoot.tap(hit.index, hit.itemID);
    }
    // At the pointer, or at the cell's middle for a held finger.
    function requestMenuAt(item, position, atPointer) {
        const hit = gridRoot.cellAt(item, position);
        if (!hit)
            return;
        const cell = gridRoot.cellItem(hit.index);
        const inCell = cell ? cell.mapFromItem(item, position.x, position.y) : Qt.point(0, 0);
        gridRoot.requestMenu(hit.index, hit.itemID, inCell.x, inCell.y, !atPointer || !cell);
    }
    function moveFocus(columnsRight, rowsDown) {
        const index = rowModel.focusMove(grid.currentCell, columnsRight, rowsDown);
        if (index < 0)
            return;
        grid.currentCell = index;
        grid.positionViewAtIndex(rowModel.rowOfCell(index), ListView.Contain);
    }
    function focusedItemID() {
        return gridRoot.cells.itemIDAt(grid.currentCell);
    }
    function scrollBy(pages) {
        const top = grid.originY - grid.topMargin;
        const bottom = Math.max(top, grid.originY + grid.contentHeight + grid.bottomMargin - grid.height);
        grid.contentY = Math.min(bottom, Math.max(top, grid.contentY + pages * grid.height));
    }
    // Brings the item's row to the bottom edge, over `durationMilliseconds` or at once.
    function scrollTo(itemID, durationMilliseconds) {
        const row = rowModel.rowOfCell(gridRoot.cells.rowOf(itemID));
        if (row < 0)
            return;
        scrollAnimation.stop();
        // The cells may have just changed size: place them before measuring.
        grid.forceLayout();
        const from = grid.contentY;
        grid.positionViewAtIndex(row, ListView.End);
        const to = grid.contentY;
        if (durationMilliseconds <= 0 || from === to)
            return;
        grid.contentY = from;
        scrollAnimation.from = from;
        scrollAnimation.to = to;
        scrollAnimation.duration = durationMilliseconds;
        scrollAnimation.start();
    }

    LibraryGridRowsSource {
        id: rowModel
        cells: gridRoot.cells
        columns: gridRoot.columns
    }

    // Qt 6.4's linter resolves no animation type; the block is plain QtQuick.
    // qmllint disable type property unqualified
    NumberAnimation {
        id: scrollAnimation
        target: grid
        property: "contentY"
        easing.type: Easing.InOutQuad
    }
    // qmllint enable type property unqualified

    // The item at the top is kept for the window, and a new grid opens on it.
    RestorableGridPosition {
        view: grid
        viewRows: true
        rowsTop: grid.rowsTop
        restoration: gridRoot.restoration
        // Qt 6.4's linter sees the phase's enumeration as no int.
        scenePhase: gridRoot.scenePhase // qmllint disable type
        key: gridRoot.scope
        itemIDs: gridRoot.itemIDs
        columns: gridRoot.columns
        rowHeight: grid.cellHeight
        placeholders: gridRoot.cells.leadingPlaceholders
        accountID: gridRoot.accountID
        defaultToEnd: gridRoot.defaultToEnd
    }

    // The viewer flies out of and back into the cells, and brings its item's row into view;
    // while it is up the grid takes no clicks or scrolling.
    ImmersiveGridSync {
        id: viewerSync
        presenter: gridRoot.presenter
        scope: gridRoot.scope
        view: grid
        columns: gridRoot.columns
        model: gridRoot.cells
    }

    // Drag-to-select, laid over exactly the grid's rows inside the view: its origin is the first
    // row's top-left corner, its width the rows'.
    PhotoSelectionInteraction {
        id: selectionInteraction
        objectName: gridRoot.name + ".selectionInteraction"
        parent: grid.contentItem
        visible: gridRoot.selection !== null
        x: 0
        y: grid.rowsTop
        z: 2
        width: grid.width
        height: rowModel.count * grid.cellHeight

        orderedIDs: gridRoot.itemIDs
        interactionEnabled: gridRoot.selectionEnabled
        columns: gridRoot.columns
        cellWidth: gridRoot.side
        spacing: gridRoot.spacing
        topExclusion: gridRoot.topMargin
        leadingPlaceholders: gridRoot.cells.leadingPlaceholders
        selection: gridRoot.selection
        // As for the kept position's phase.
        scenePhase: gridRoot.scenePhase // qmllint disable type
        // The presses it takes on the items are still the grid's taps and holds.
        onTapped: position => gridRoot.tapAt(selectionInteraction, position)
        onHeld: position => gridRoot.requestMenuAt(selectionInteraction, position, false)
    }

    Item {
        id: viewport
        anchors.fill: parent
        clip: true

        ListView {
            id: grid
            objectName: gridRoot.name + ".grid"

            // The cell the keyboard's focus ring is on, by its index in the cells; -1: none.
            property int currentCell: -1
            // A row's pitch across and down, as a GridView names them.
            readonly property real cellWidth: gridRoot.side + gridRoot.spacing
            readonly property real cellHeight: grid.cellWidth
            // The cells, empty ones included; `count` counts rows.
            readonly property int cellCount: gridRoot.cells.count
            // Where the first row's top lies in the content. A ListView places its rows one after
            // another from those it holds, so this is wherever earlier sizes of the rows put the
            // first one, not 0, and its origin is only an estimate: it is read off a row it holds.
            // Read again as the view scrolls, lays out or is given other rows.
            readonly property real rowsTop: gridRoot.firstRowTop(grid.contentY, grid.originY, grid.cellHeight, grid.count)

            // A row holds the whole column count; while a pinch runs it can be wider than the
            // page, and the excess is cut at the trailing edge. A hair more than the cells need,
            // so no rounding drops a column.
            width: gridRoot.columns * grid.cellWidth + 0.5
            height: viewport.height
            focus: true
            model: rowModel.rows
            // A row scrolled out waits for the next one scrolled in, cells and all.
            reuseItems: true
            // Rows of a new height are placed again at once, one under the other: the view
            // would leave those it keeps beside the shown ones where the old height put them.
            // Later in the turn, once the rows have taken the new height.
            onCellHeightChanged: Qt.callLater(grid.forceLayout)
            topMargin: gridRoot.topMargin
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
                    objectName: gridRoot.name + ".error" // qmllint disable unqualified
                    x: 16
                    y: 4
                    width: parent.width - 32
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.smallSize
                    color: Theme.error
                    text: gridRoot.error // qmllint disable unqualified
                    textFormat: Text.PlainText
                    visible: gridRoot.hasError // qmllint disable unqualified
                }
            }

            // As for the header: the ids are the file's own.
            delegate: LibraryGridRow {
                width: grid.width // qmllint disable unqualified
                cells: gridRoot.cells // qmllint disable unqualified
                columns: gridRoot.columns // qmllint disable unqualified
                pitch: grid.cellHeight // qmllint disable unqualified
                gridName: gridRoot.name // qmllint disable unqualified
                side: gridRoot.side // qmllint disable unqualified
                badges: gridRoot.badges // qmllint disable unqualified
                scope: gridRoot.scope // qmllint disable unqualified
                presenter: gridRoot.presenter // qmllint disable unqualified
                shareModel: gridRoot.shareModel // qmllint disable unqualified
                onCellShown: itemID => gridRoot.cellShown(itemID) // qmllint disable unqualified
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
            // A finger: a tap opens, a press held opens the menu. The release after a hold is no
            // tap, whatever the touch events' timestamps say.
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

            // Qt 6.4's linter knows no modifier type.
            WheelHandler {
                enabled: gridRoot.wheelZooms
                acceptedModifiers: Qt.ControlModifier // qmllint disable type property
                target: null
                onWheel: event => gridRoot.wheelZoomed(event.angleDelta.y)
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
                else if (event.key === Qt.Key_Home)
                    grid.contentY = grid.originY - grid.topMargin;
                else if (event.key === Qt.Key_End)
                    gridRoot.scrollBy(rowModel.count + 1);
                else if (event.key === Qt.Key_PageUp)
                    gridRoot.scrollBy(-1);
                else if (event.key === Qt.Key_PageDown)
                    gridRoot.scrollBy(1);
                else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && focused !== "")
                    gridRoot.tap(grid.currentCell, focused);
                else if (event.key === Qt.Key_Space && gridRoot.spaceToggles && focused !== "")
                    gridRoot.itemToggled(focused);
                else if (menuKeys && focused !== "")
                    gridRoot.requestMenu(grid.currentCell, focused, 0, 0, true);
                else
                    return;
                event.accepted = true;
            }

            ScrollBar.vertical: scrollBar
        }
        // The keyboard's focus ring: one for the whole grid, laid over the current cell while the
        // grid has the focus, placed by the cell's row and column rather than inside a cell, which
        // a reused row hands to another item.
        Rectangle {
            id: focusRing
            objectName: gridRoot.name + ".focusRing"
            // Read again when the rows' columns or the cells change.
            readonly property int row: rowModel.columns > 0 && gridRoot.cells.count > 0 ? rowModel.rowOfCell(grid.currentCell) : -1
            readonly property int column: rowModel.columns > 0 && gridRoot.cells.count > 0 ? rowModel.columnOfCell(grid.currentCell) : -1
            parent: grid.contentItem
            x: focusRing.column * grid.cellWidth
            y: grid.rowsTop + focusRing.row * grid.cellHeight
            // Over the rows, which the view raises to 1.
            z: 3
            width: gridRoot.side
            height: gridRoot.side
            color: "transparent"
            border.color: Theme.accent
            border.width: 3
            visible: focusRing.row >= 0 && grid.activeFocus && grid.currentCell >= gridRoot.cells.leadingPlaceholders
        }
        // On the page's trailing edge, not the row's, which a pinch can push past it.
        ScrollBar {
            id: scrollBar
            anchors.top: viewport.top
            anchors.topMargin: gridRoot.topMargin
            anchors.right: viewport.right
            anchors.bottom: viewport.bottom
            policy: gridRoot.scrollBarPolicy
        }

        // Touchscreens, and touchpads where the platform hands over the gesture.
        PinchHandler {
            id: pinch
            objectName: gridRoot.name + ".pinch"
            target: null
            enabled: gridRoot.acceptsPinch

            property real lastScale: 1

            onActiveScaleChanged: {
                if (!pinch.active)
                    return;
                pinch.lastScale = pinch.activeScale;
                gridRoot.pinchMoved(pinch.activeScale);
            }
            onActiveChanged: {
                if (pinch.active)
                    return;
                gridRoot.pinchFinished(pinch.lastScale);
                pinch.lastScale = 1;
            }
        }
    }
}
