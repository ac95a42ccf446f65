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

    LibraryGrid {
        id: library
        anchors.fill: parent
        focus: true
        name: "mediaList"
        cells: list.viewModel.cells
        columns: list.viewModel.columns
        side: list.side
        spacing: 1
        itemIDs: list.viewModel.itemIDs
        scope: list.viewModel.gridName
        presenter: list.viewModel.presenter
        // Qt 6.4's linter does not see the sharing model as the fetcher it is.
        shareModel: list.viewModel.shareModel // qmllint disable type
        restoration: list.viewModel.restoration
        accountID: list.viewModel.shareModel.authenticatedAccountID
        scrollBarPolicy: ScrollBar.AlwaysOn
        onItemTapped: itemID => list.viewModel.openViewer(itemID)
    }
}
