import QtQuick
import QtQuick.Controls.impl
import Kestrune.Ui

// One cell of the Photos grid: an empty square that fills the first row, or an item's square
// thumbnail with its kind badge and, in selection mode, its selection mark in the top trailing
// corner. What shows is the model's choice; the cell only lays it out, and the grid takes the
// input for all its cells.
Item {
    id: cell

    required property PhotosRootModel viewModel
    required property int index
    required property var item
    required property string itemID
    required property bool isPlaceholder
    required property string cellName
    required property string badge
    required property string selectionMark
    required property real side

    objectName: cell.cellName
    width: cell.side
    height: cell.side

    // The viewer flies from this cell and back into it; the cell is hidden while its item shows.
    ImmersiveSourceCell {
        id: viewerSource
        itemID: cell.isPlaceholder ? "" : cell.itemID
        scope: "photos"
        presenter: cell.viewModel.presenter
    }

    Component.onCompleted: {
        if (!cell.isPlaceholder)
            cell.viewModel.cellAppeared(cell.itemID);
    }

    // Made with the cell rather than through a loader, which would cost each cell a second making;
    // an empty cell's picture has no library to load from.
    LibrarySquareThumbnail {
        objectName: "photos.picture." + cell.itemID
        anchors.fill: parent
        opacity: viewerSource.hidden ? 0 : 1
        visible: !cell.isPlaceholder
        item: cell.item
        // Qt 6.4's linter does not see the choice's model as the fetcher it is.
        shareViewModel: cell.isPlaceholder ? null : cell.viewModel.shareModel // qmllint disable type
    }

    // The badge and the mark are made only for the cells that show one: most items have no badge
    // and marks show only in selection mode, while a fling makes a cell for every row it brings in.
    Loader {
        id: badgeBox
        objectName: "photos.badge." + cell.itemID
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
        objectName: "photos.mark." + cell.itemID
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
