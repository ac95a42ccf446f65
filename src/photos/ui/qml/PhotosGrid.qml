import QtQuick
import Kestrune.Ui

// The signed-in library as rows of square cells, the newest item last at the bottom right. The
// columns follow a pinch, Ctrl+wheel or Ctrl+plus/minus; a cell's click, Enter, right click,
// press-and-hold and the menu keys go to the model, which decides what they do.
FocusScope {
    id: gridRoot

    required property PhotosRootModel viewModel
    // The floating top bar lies over this much of the grid; content scrolls under it.
    readonly property real topMargin: 62
    readonly property ListView view: library.view
    // A cell's side as drawn: it follows the model's at once while the fingers move, and eases
    // over the spring's response when a settle springs to the whole count.
    property real side: gridRoot.viewModel.cellSide
    // A scroll asked for while the cells still ease: it runs once they have their final size.
    property var pendingScroll: null
    // The cells still ease to their size, or the view still scrolls to where a settle put it.
    readonly property bool settling: gridRoot.easing() || gridRoot.pendingScroll !== null || library.scrolling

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
        library.scrollTo(itemID, durationMilliseconds);
    }

    Component.onCompleted: gridRoot.viewModel.scrollToItemRequested.connect(gridRoot.scrollTo)
    // A page rebuilt over the same model leaves no grid behind that still scrolls.
    Component.onDestruction: gridRoot.viewModel.scrollToItemRequested.disconnect(gridRoot.scrollTo)

    LibraryGrid {
        id: library
        anchors.fill: parent
        focus: true
        name: "photos"
        cells: gridRoot.viewModel.cells
        columns: gridRoot.viewModel.columns
        side: gridRoot.side
        spacing: gridRoot.viewModel.cellSpacing
        topMargin: gridRoot.topMargin
        itemIDs: gridRoot.viewModel.selectionOrder
        scope: "photos"
        presenter: gridRoot.viewModel.presenter
        // Qt 6.4's linter does not see the sharing model as the fetcher it is.
        shareModel: gridRoot.viewModel.shareModel // qmllint disable type
        restoration: gridRoot.viewModel.restoration
        accountID: gridRoot.viewModel.shareModel.authenticatedAccountID
        scenePhase: gridRoot.viewModel.scenePhase
        // Nothing kept: the newest, at the end.
        defaultToEnd: true
        selection: gridRoot.viewModel
        selectionEnabled: gridRoot.viewModel.selectionInteractionEnabled
        badges: true
        wheelZooms: true
        acceptsPinch: gridRoot.viewModel.acceptsPinch
        error: gridRoot.viewModel.error
        hasError: gridRoot.viewModel.hasError

        onRangeActiveChanged: gridRoot.viewModel.selectionDragActive = library.rangeActive
        onItemTapped: itemID => gridRoot.viewModel.tapItem(itemID)
        onMenuRequested: (itemID, at, x, y) => {
            if (gridRoot.viewModel.contextMenuAllowed(itemID))
                gridRoot.itemMenuRequested(itemID, at, x, y);
        }
        onCellShown: itemID => gridRoot.viewModel.cellAppeared(itemID)
        onWheelZoomed: angleDelta => gridRoot.viewModel.wheelZoom(angleDelta)
        onPinchMoved: scale => gridRoot.viewModel.pinchChanged(scale)
        onPinchFinished: scale => gridRoot.viewModel.pinchEnded(scale)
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
