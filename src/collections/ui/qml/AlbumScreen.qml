import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// An album screen: its toolbar over the album grid, loading each time it comes on screen. The
// page around it shows the title; the album's own view adds its dialogs.
Item {
    id: root

    required property AlbumGridModel viewModel
    // The shared album's "Add to Personal Album" among the selection's actions.
    property bool offersSelectionToPersonalAlbum: false
    property bool personalAlbumsAvailable: false

    signal addSelectionToPersonalAlbumRequested()

    // Each time the album comes on screen it loads.
    onVisibleChanged: if (visible) root.viewModel.appear()
    Component.onCompleted: {
        root.reportArea();
        if (visible)
            root.viewModel.appear();
    }
    // The viewer's fallback origin is centred in the window's content area. A screen being torn
    // down leaves its window after its model is gone.
    function reportArea() {
        if (root.Window.window && root.viewModel)
            root.viewModel.setContentArea(root.Window.width, root.Window.height);
    }
    Window.onWidthChanged: root.reportArea()
    Window.onHeightChanged: root.reportArea()

    Shortcut {
        sequence: "Escape"
        PageKeys.pages: PageKeys.Album
        enabled: PageKeys.active && root.viewModel.selecting
        onActivated: root.viewModel.toggleSelecting()
    }
    // As its Refresh button.
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        PageKeys.pages: PageKeys.Album
        enabled: PageKeys.active && root.viewModel.canRefresh
        onActivated: root.viewModel.refresh()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AlbumToolbar {
            // Qt 6.4's linter knows no alignment type.
            Layout.alignment: Qt.AlignRight // qmllint disable type property
            Layout.margins: Theme.spacing
            selecting: root.viewModel.selecting
            selectedCount: root.viewModel.selectedCount
            sortRow: root.viewModel.sortRow
            filterRow: root.viewModel.filterRow
            canAdd: root.viewModel.canAdd
            refreshEnabled: root.viewModel.canRefresh
            onAddRequested: root.viewModel.openPicker()
            onRefreshRequested: root.viewModel.refresh()
            onSortChosen: row => root.viewModel.chooseSort(row)
            onFilterChosen: row => root.viewModel.chooseFilter(row)
            onSelectingToggled: root.viewModel.toggleSelecting()

            selectionActions: [
                MenuItem {
                    objectName: "album.selection.saveToPhotos"
                    text: "Save to Photos"
                    enabled: root.viewModel.canSaveToPhotos
                    onTriggered: root.viewModel.saveSelectionToPhotos()
                },
                MenuItem {
                    objectName: "album.selection.addToPersonalAlbum"
                    text: "Add to Personal Album"
                    visible: root.offersSelectionToPersonalAlbum
                    height: visible ? implicitHeight : 0
                    enabled: root.personalAlbumsAvailable
                    onTriggered: root.addSelectionToPersonalAlbumRequested()
                },
                MenuItem {
                    objectName: "album.selection.createAnonymousLink"
                    text: "Create Anonymous Link"
                    onTriggered: root.viewModel.createAnonymousLink()
                }
            ]
        }
        AlbumGridView {
            objectName: "album.gridArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            viewModel: root.viewModel
        }
    }
}
