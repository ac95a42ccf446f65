import QtQuick
import QtQuick.Layouts
import Kestrune.Ui

// One personal album: its toolbar over the album grid. The page around it shows the title.
Item {
    id: root

    required property IOSPersonalAlbumModel viewModel

    // Each time the album comes on screen it loads.
    onVisibleChanged: if (visible) root.viewModel.appear()
    Component.onCompleted: {
        root.reportArea();
        if (visible)
            root.viewModel.appear();
    }
    // The viewer's fallback origin is centred in the window's content area.
    function reportArea() {
        if (root.Window.window)
            root.viewModel.setContentArea(root.Window.width, root.Window.height);
    }
    Window.onWidthChanged: root.reportArea()
    Window.onHeightChanged: root.reportArea()

    Shortcut {
        sequence: "Escape"
        enabled: root.visible && root.viewModel.selecting
        onActivated: root.viewModel.toggleSelecting()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        IOSAlbumToolbar {
            // Qt 6.4's linter knows no alignment type.
            Layout.alignment: Qt.AlignRight // qmllint disable type property
            Layout.margins: Theme.spacing
            selecting: root.viewModel.selecting
            selectedCount: root.viewModel.selectedCount
            sortRow: root.viewModel.sortRow
            filterRow: root.viewModel.filterRow
            canAdd: root.viewModel.canAdd
            onRefreshRequested: root.viewModel.refresh()
            onSortChosen: row => root.viewModel.chooseSort(row)
            onFilterChosen: row => root.viewModel.chooseFilter(row)
            onSelectingToggled: root.viewModel.toggleSelecting()
        }
        IOSAlbumGridView {
            objectName: "album.gridArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            viewModel: root.viewModel
        }
    }
}
