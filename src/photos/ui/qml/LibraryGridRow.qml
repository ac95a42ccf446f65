import QtQuick
import Kestrune.Ui

// One row of a library grid's ListView: `columns` cells side by side, `pitch` apart. The view
// reuses the row for another as it scrolls; the row's cells stay and show the new row's cells.
Item {
    id: row

    required property int index
    // The grid's cells; the row shows those from `index` × `columns` on, and the last row may
    // be short.
    required property PhotosItemListModel cells
    required property int columns
    required property real pitch
    required property string gridName
    required property real side
    required property bool badges
    required property string scope
    required property ImmersivePresenting presenter
    required property ZorvaneSharePreviewFetcher shareModel

    // The view keeps the row hidden for reuse: its cells drop their names, so that no search
    // finds a cell of an item by a row that no longer shows it.
    property bool pooled: false

    // An item's cell came into being or now shows another item.
    signal cellShown(string itemID)

    ListView.onPooled: row.pooled = true
    ListView.onReused: {
        row.pooled = false;
        for (let column = 0; column < cells.count; ++column) {
            const cell = cells.itemAt(column) as LibraryGridCell;
            if (cell)
                cell.shownAgain();
        }
    }

    // The cell in `column`; null past the row's columns.
    function cellAt(column: int): Item {
        return cells.itemAt(column);
    }

    height: row.pitch

    // Qt 6.4's linter cannot see the file's ids from inside the repeater's inline component.
    // qmllint disable unqualified
    Repeater {
        id: cells
        model: row.columns

        LibraryGridCell {
            required property int index

            x: index * row.pitch
            cells: row.cells
            cellIndex: row.index * row.columns + index
            named: !row.pooled
            gridName: row.gridName
            side: row.side
            badges: row.badges
            scope: row.scope
            presenter: row.presenter
            shareModel: row.shareModel
            onShown: itemID => row.cellShown(itemID)
        }
    }
    // qmllint enable unqualified
}
