import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// A grid of library items, four columns 1 apart, that opens the viewer on a click or Enter. The
// viewer flies out of the cells and back, and the grid's position is kept for the window.
FocusScope {
    id: list

    required property LibraryMediaListModel viewModel

    objectName: "mediaList." + list.viewModel.gridName

    readonly property real side: Math.max((list.width - (list.viewModel.columns - 1)) / list.viewModel.columns, 1)

    Component.onCompleted: list.viewModel.appear()

    // The window's content area, where the viewer's fallback square is centred.
    // Qt 6.4's linter resolves no Binding type; it is QtQml's own.
    // qmllint disable import type property
    Binding {
        target: list.viewModel
        property: "contentSize"
        value: Qt.size(list.Window.width, list.Window.height)
    }
    // qmllint enable import type property

    RestorableGridPosition {
        view: grid
        restoration: list.viewModel.restoration
        key: list.viewModel.gridName
        itemIDs: list.viewModel.itemIDs
        columns: list.viewModel.columns
        rowHeight: grid.cellHeight
        placeholders: 0
        accountID: list.viewModel.shareModel.authenticatedAccountID
        defaultToEnd: false
    }
    ImmersiveGridSync {
        id: viewerSync
        presenter: list.viewModel.presenter
        scope: list.viewModel.gridName
        view: grid
        model: list.viewModel.cells
    }

    Item {
        id: viewport
        anchors.fill: parent
        clip: true

        GridView {
            id: grid
            objectName: "mediaList.grid"
            // A hair more than the cells need, so the view never rounds a column away; the
            // viewport cuts the last column's gap.
            width: list.viewModel.columns * grid.cellWidth + 0.5
            height: viewport.height
            focus: true
            model: list.viewModel.cells
            cellWidth: list.side + 1
            cellHeight: list.side + 1
            currentIndex: -1
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: !viewerSync.frozen
            enabled: !viewerSync.frozen
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
            }

            // Qt 6.4's linter cannot see the file's ids from inside a view's inline component.
            delegate: Item {
                id: cell

                required property int index
                required property var item
                required property string itemID

                objectName: "mediaList.cell." + cell.itemID
                width: list.side // qmllint disable unqualified
                height: list.side // qmllint disable unqualified

                ImmersiveSourceCell {
                    id: viewerSource
                    itemID: cell.itemID
                    scope: list.viewModel.gridName // qmllint disable unqualified
                    presenter: list.viewModel.presenter // qmllint disable unqualified
                }
                LibrarySquareThumbnail {
                    anchors.fill: parent
                    opacity: viewerSource.hidden ? 0 : 1
                    item: cell.item
                    shareViewModel: list.viewModel.shareModel // qmllint disable unqualified
                }
                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    border.color: Theme.accent
                    border.width: 3
                    visible: cell.GridView.isCurrentItem && grid.activeFocus // qmllint disable unqualified
                }
                TapHandler {
                    onTapped: {
                        grid.currentIndex = cell.index; // qmllint disable unqualified
                        list.viewModel.openViewer(cell.itemID); // qmllint disable unqualified
                    }
                }
            }

            Keys.onPressed: event => {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && grid.currentIndex >= 0) {
                    list.viewModel.openViewer(list.viewModel.cells.itemIDAt(grid.currentIndex));
                    event.accepted = true;
                }
            }
            Keys.onLeftPressed: grid.moveCurrentIndexLeft()
            Keys.onRightPressed: grid.moveCurrentIndexRight()
            Keys.onUpPressed: grid.moveCurrentIndexUp()
            Keys.onDownPressed: grid.moveCurrentIndexDown()
        }
    }
}
