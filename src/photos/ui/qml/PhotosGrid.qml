import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// The signed-in library as rows of square cells, the newest item last at the bottom right. The
// columns follow a pinch, Ctrl+wheel or Ctrl+plus/minus; a cell's click, Enter, right click,
// press-and-hold and the menu keys go to the model, which decides what they do.
FocusScope {
    id: gridRoot

    required property PhotosRootModel viewModel
    // The floating top bar lies over this much of the grid; content scrolls under it.
    readonly property real topMargin: 62
    readonly property GridView view: grid
    // A cell's side as drawn: it follows the model's at once while the fingers move, and eases
    // over the spring's response when a settle springs to the whole count.
    property real side: gridRoot.viewModel.cellSide
    // A scroll asked for while the cells still ease: it runs once they have their final size.
    property var pendingScroll: null
    // The cells still ease to their size, or the view still scrolls to where a settle put it.
    readonly property bool settling: gridRoot.easing() || gridRoot.pendingScroll !== null || scrollAnimation.running

    Behavior on side {
        enabled: gridRoot.viewModel.settleMilliseconds > 0
        NumberAnimation {
            duration: gridRoot.viewModel.settleMilliseconds
            easing.type: Easing.OutCubic // qmllint disable type property unqualified
        }
    }
    // After the bindings that follow the side, so the view measures the cells' final size.
    onSideChanged: Qt.callLater(gridRoot.runPendingScroll)

    function runPendingScroll() {
        if (!gridRoot.pendingScroll || gridRoot.easing())
            return;
        const scroll = gridRoot.pendingScroll;
        gridRoot.pendingScroll = null;
        gridRoot.scrollTo(scroll.itemID, scroll.durationMilliseconds);
    }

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
        if (gridRoot.viewModel.contextMenuAllowed(itemID))
            gridRoot.itemMenuRequested(itemID, at, x === undefined ? at.width / 2 : x, y === undefined ? at.height / 2 : y);
    }
    // The item's cell under a point of `item`; empty cells and the space between take no input.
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
        if (!atPointer)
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
    function scrollBy(pages) {
        const top = grid.originY - grid.topMargin;
        const bottom = Math.max(top, grid.originY + grid.contentHeight + grid.bottomMargin - grid.height);
        grid.contentY = Math.min(bottom, Math.max(top, grid.contentY + pages * grid.height));
    }
    // The cells are still on their way to the model's size.
    function easing() {
        return Math.abs(gridRoot.side - gridRoot.viewModel.cellSide) > 0.001;
    }
    function scrollTo(itemID, durationMilliseconds) {
        if (gridRoot.easing()) {
            gridRoot.pendingScroll = {
                itemID: itemID,
                durationMilliseconds: durationMilliseconds
            };
            return;
        }
        const row = gridRoot.viewModel.cells.rowOf(itemID);
        if (row < 0)
            return;
        scrollAnimation.stop();
        // The cells may have just changed size: place them before measuring.
        grid.forceLayout();
        const from = grid.contentY;
        grid.positionViewAtIndex(row, GridView.End);
        const to = grid.contentY;
        if (durationMilliseconds <= 0 || from === to)
            return;
        grid.contentY = from;
        scrollAnimation.from = from;
        scrollAnimation.to = to;
        scrollAnimation.duration = durationMilliseconds;
        scrollAnimation.start();
    }

    Component.onCompleted: gridRoot.viewModel.scrollToItemRequested.connect(gridRoot.scrollTo)
    // A page rebuilt over the same model leaves no grid behind that still scrolls.
    Component.onDestruction: gridRoot.viewModel.scrollToItemRequested.disconnect(gridRoot.scrollTo)

    // Qt 6.4's linter resolves no animation type; the block is plain QtQuick.
    // qmllint disable type property unqualified
    NumberAnimation {
        id: scrollAnimation
        target: grid
        property: "contentY"
        easing.type: Easing.InOutQuad
    }
    // qmllint enable type property unqualified

    // The item at the top is kept for the window, and a new page opens on it, or at the newest.
    RestorableGridPosition {
        view: grid
        restoration: gridRoot.viewModel.restoration
        scenePhase: gridRoot.viewModel.scenePhase
        key: "photos"
        itemIDs: gridRoot.viewModel.selectionOrder
        columns: gridRoot.viewModel.columns
        rowHeight: grid.cellHeight
        placeholders: gridRoot.viewModel.cells.leadingPlaceholders
        accountID: gridRoot.viewModel.shareModel.authenticatedAccountID
        defaultToEnd: true
    }

    // The viewer flies out of and back into the cells, and brings its item's cell into view;
    // while it is up the grid takes no clicks or scrolling.
    ImmersiveGridSync {
        id: viewerSync
        presenter: gridRoot.viewModel.presenter
        scope: "photos"
        view: grid
        model: gridRoot.viewModel.cells
    }

    // Drag-to-select, laid over exactly the grid's rows inside the view: its origin is the first
    // row's top-left corner, its width the rows'.
    PhotoSelectionInteraction {
        id: selectionInteraction
        objectName: "photos.selectionInteraction"
        parent: grid.contentItem
        x: 0
        y: 0
        z: 2
        width: grid.width
        height: Math.ceil(grid.count / Math.max(1, gridRoot.viewModel.columns)) * grid.cellHeight

        orderedIDs: gridRoot.viewModel.selectionOrder
        interactionEnabled: gridRoot.viewModel.selectionInteractionEnabled
        columns: gridRoot.viewModel.columns
        cellWidth: gridRoot.side
        spacing: gridRoot.viewModel.cellSpacing
        topExclusion: gridRoot.topMargin
        leadingPlaceholders: gridRoot.viewModel.cells.leadingPlaceholders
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
            objectName: "photos.grid"
            // A row holds the whole column count; while a pinch runs it can be wider than the
            // page, and the excess is cut at the trailing edge.
            // A hair more than the cells need, so the view never rounds a column away.
            width: gridRoot.viewModel.columns * grid.cellWidth + 0.5
            height: viewport.height
            focus: true
            model: gridRoot.viewModel.cells
            cellWidth: gridRoot.side + gridRoot.viewModel.cellSpacing
            cellHeight: cellWidth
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
                    objectName: "photos.error"
                    x: 16
                    y: 4
                    width: parent.width - 32
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.smallSize
                    color: Theme.error
                    text: gridRoot.viewModel.error // qmllint disable unqualified
                    textFormat: Text.PlainText
                    visible: gridRoot.viewModel.hasError // qmllint disable unqualified
                }
            }

            // As for the header: the ids are the file's own.
            delegate: PhotosGridCell {
                viewModel: gridRoot.viewModel // qmllint disable unqualified
                side: gridRoot.side // qmllint disable unqualified
            }

            // The cells' clicks, right clicks and fingers, taken once for all of them: a fling makes
            // a cell for every row it brings in, and handlers of each cell's own cost most of it.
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
                acceptedModifiers: Qt.ControlModifier // qmllint disable type property
                target: null
                onWheel: event => gridRoot.viewModel.wheelZoom(event.angleDelta.y)
            }

            Keys.onPressed: event => {
                const menuKeys = event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier));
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
                    gridRoot.scrollBy(grid.count + 1);
                else if (event.key === Qt.Key_PageUp)
                    gridRoot.scrollBy(-1);
                else if (event.key === Qt.Key_PageDown)
                    gridRoot.scrollBy(1);
                else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && gridRoot.focusedItemID() !== "")
                    gridRoot.tap(grid.currentIndex, gridRoot.focusedItemID());
                else if (menuKeys && gridRoot.focusedItemID() !== "")
                    gridRoot.requestMenu(grid.currentIndex, gridRoot.focusedItemID());
                else
                    return;
                event.accepted = true;
            }

            ScrollBar.vertical: scrollBar
        }
        // The keyboard's focus ring: one for the whole grid, laid into the current cell while the
        // grid has the focus, so that the cells a fling makes carry none.
        Rectangle {
            id: focusRing
            objectName: "photos.focusRing"
            readonly property PhotosGridCell cell: grid.currentItem as PhotosGridCell
            parent: focusRing.cell
            anchors.fill: focusRing.parent
            color: "transparent"
            border.color: Theme.accent
            border.width: 3
            visible: focusRing.cell !== null && grid.activeFocus && !focusRing.cell.isPlaceholder
        }
        // On the page's trailing edge, not the row's, which a pinch can push past it.
        ScrollBar {
            id: scrollBar
            anchors.top: viewport.top
            anchors.topMargin: gridRoot.topMargin
            anchors.right: viewport.right
            anchors.bottom: viewport.bottom
        }

        // Touchscreens, and touchpads where the platform hands over the gesture.
        PinchHandler {
            id: pinch
            objectName: "photos.pinch"
            target: null
            enabled: gridRoot.viewModel.acceptsPinch

            property real lastScale: 1

            onActiveScaleChanged: {
                if (!pinch.active)
                    return;
                pinch.lastScale = pinch.activeScale;
                gridRoot.viewModel.pinchChanged(pinch.activeScale);
            }
            onActiveChanged: {
                if (pinch.active)
                    return;
                gridRoot.viewModel.pinchEnded(pinch.lastScale);
                pinch.lastScale = 1;
            }
        }
    }

    // Qt 6.4's linter does not know the standard key sequences.
    Shortcut {
        sequences: [StandardKey.ZoomIn, "Ctrl+="] // qmllint disable unqualified
        PageKeys.pages: PageKeys.Photos
        enabled: PageKeys.active
        onActivated: gridRoot.viewModel.stepColumns(-1)
    }
    Shortcut {
        sequences: [StandardKey.ZoomOut] // qmllint disable unqualified
        PageKeys.pages: PageKeys.Photos
        enabled: PageKeys.active
        onActivated: gridRoot.viewModel.stepColumns(1)
    }
}
