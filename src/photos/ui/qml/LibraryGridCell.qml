import QtQuick
import QtQuick.Controls.impl
import Kestrune.Ui

// One cell of a library grid: an empty square that fills the Photos page's first row, or an
// item's square thumbnail with its kind badge and, in selection mode, its selection mark in the
// top trailing corner. What shows is the model's choice; the cell only lays it out, and the grid
// takes the input for all its cells. Its row is reused for other rows as the grid scrolls, so
// everything here follows the cell's index rather than being set once: LibraryGridCellState
// reads the cell and reports only what another index changes.
Item {
    id: cell

    // The grid's cells, and the index of this one among them; past the last cell it shows nothing.
    required property PhotosItemListModel cells
    required property int cellIndex
    // The grid's name, which names the cell's parts.
    required property string gridName
    // False while the cell's row waits for reuse: the cell answers to no name.
    required property bool named
    required property real side
    // Whether the kind badges show.
    required property bool badges
    required property string scope
    required property ImmersivePresenting presenter
    required property ZorvaneSharePreviewFetcher shareModel

    readonly property bool exists: cellState.exists
    readonly property bool isPlaceholder: cellState.isPlaceholder
    readonly property string itemID: cellState.itemID
    readonly property string badge: cell.badges ? cellState.badge : ""
    readonly property string selectionMark: cellState.selectionMark
    // The item id in the names of the cell's parts; none while the cell answers to no name.
    readonly property string nameID: cell.named ? cell.itemID : ""

    // An item's cell came into being or now shows another item.
    signal shown(string itemID)

    objectName: !cell.exists || !cell.named ? "" : cell.isPlaceholder ? cellState.cellName : cell.gridName + ".cell." + cell.itemID
    width: cell.side
    height: cell.side
    visible: cell.exists

    Component.onCompleted: {
        if (cell.itemID !== "")
            cell.shown(cell.itemID);
    }
    // A reused row hands its cells other items: their neighbours are warmed as a new cell's are.
    onItemIDChanged: {
        if (cell.itemID !== "")
            cell.shown(cell.itemID);
    }

    LibraryGridCellState {
        id: cellState
        cells: cell.cells
        index: cell.cellIndex
        preview: picture.preview
    }

    // The cell's row came back into view: a picture that failed to load tries again.
    function shownAgain() {
        picture.preview.retryIfFailed();
    }

    // The viewer flies from this cell and back into it; the cell is hidden while its item shows.
    // Its item follows the cell's, so a reused cell reports the frame of the item it now shows.
    ImmersiveSourceCell {
        id: viewerSource
        itemID: cell.itemID
        scope: cell.scope
        presenter: cell.presenter
    }

    // Made with the cell rather than through a loader, which would cost each cell a second making;
    // an empty cell's picture has no library to load from. The cell's state hands its preview the
    // item itself, so the item never goes through a script value here.
    LibrarySquareThumbnail {
        id: picture
        objectName: cell.gridName + ".picture." + cell.nameID
        anchors.fill: parent
        opacity: viewerSource.hidden ? 0 : 1
        visible: !cell.isPlaceholder
        item: ({})
        shareViewModel: cell.isPlaceholder ? null : cell.shareModel
    }

    // The badge and the mark are made only for the cells that show one: most items have no badge
    // and marks show only in selection mode.
    Loader {
        id: badgeBox
        objectName: cell.gridName + ".badge." + cell.nameID
        anchors.top: parent.top
        anchors.right: parent.right
        width: Theme.tinySize + 2 + 8
        height: width
        visible: badgeBox.symbol !== ""
        active: badgeBox.visible
        readonly property string symbol: cell.badge

        sourceComponent: Item {
            // The badge's soft shadow, so white reads on a white picture too.
            IconImage {
                anchors.centerIn: parent
                width: Theme.tinySize + 5
                height: width
                source: "qrc:/Kestrune/Ui/" + badgeBox.symbol + ".svg" // qmllint disable unqualified
                color: Theme.symbolShadow
                opacity: 0.33
            }
            IconImage {
                anchors.centerIn: parent
                width: Theme.tinySize + 2
                height: width
                source: "qrc:/Kestrune/Ui/" + badgeBox.symbol + ".svg" // qmllint disable unqualified
                color: Theme.mediaForeground
            }
        }
    }
    Loader {
        id: mark
        objectName: cell.gridName + ".mark." + cell.nameID
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.smallSpacing
        width: Theme.titleSize + 2
        height: width
        visible: mark.symbol !== ""
        active: mark.visible
        readonly property string symbol: cell.selectionMark

        sourceComponent: Image {
            // Drawn sharp at twice the size; Qt 6.4's linter knows no size type.
            sourceSize: Qt.size(mark.width * 2, mark.height * 2) // qmllint disable type property unqualified
            source: "qrc:/Kestrune/Ui/" + mark.symbol + ".svg" // qmllint disable unqualified
        }
    }
}
