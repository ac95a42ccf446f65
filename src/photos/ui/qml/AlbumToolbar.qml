import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The trailing controls of an album's grid: add, the order and media menu with Refresh, the
// selection's actions (the album view's own entries) and Select/Done. The album view owns the
// state it shows and decides what each request does.
RowLayout {
    id: toolbar

    required property bool selecting
    required property int selectedCount
    // Rows of the "Sort" and "Media Type" pickers, in the menu's order.
    required property int sortRow
    required property int filterRow
    required property bool canAdd
    // Off while the album's refresh could not run now.
    property bool refreshEnabled: true
    // The selection actions menu's entries, given by the album view.
    property alias selectionActions: selectionMenu.contentData

    signal addRequested()
    signal refreshRequested()
    signal sortChosen(int row)
    signal filterChosen(int row)
    // Select or Done was clicked; leaving the mode empties the selection.
    signal selectingToggled()

    objectName: "album.toolbar"
    spacing: Theme.spacing

    component SymbolButton: ToolButton {
        id: symbolButton
        display: AbstractButton.IconOnly
        // Its glass looks the same either way: an unavailable button shows faded.
        opacity: enabled ? 1 : 0.45
        icon.width: Theme.barSymbolSize
        icon.height: Theme.barSymbolSize
        Accessible.name: text
        background: GlassCircleBackground {
            interactive: true
            hovered: symbolButton.hovered
            pressed: symbolButton.down
        }
    }

    SymbolButton {
        objectName: "album.add"
        text: "Add Photos"
        icon.source: "plus.svg"
        enabled: toolbar.canAdd
        onClicked: toolbar.addRequested()
    }
    SymbolButton {
        id: menuButton
        objectName: "album.menu"
        text: "Sort and Filter"
        icon.source: "line.3.horizontal.svg"
        onClicked: sortMenu.popup(menuButton, 0, menuButton.height)
    }
    SymbolButton {
        id: selectionButton
        objectName: "album.selectionActions"
        text: "Selection Actions"
        icon.source: "ellipsis.svg"
        visible: toolbar.selecting && toolbar.selectedCount > 0
        onClicked: selectionMenu.popup(selectionButton, 0, selectionButton.height)
    }
    GlassCapsuleButton {
        objectName: "album.select"
        text: toolbar.selecting ? "Done" : "Select"
        leftPadding: Theme.padding
        rightPadding: Theme.padding
        onClicked: toolbar.selectingToggled()
    }

    ButtonGroup { id: sortGroup }
    ButtonGroup { id: filterGroup }

    Menu {
        id: sortMenu
        objectName: "album.menu.content"

        MenuSeparator {
            contentItem: Label { text: "Sort"; color: Theme.secondary; font.pixelSize: Theme.smallSize }
        }
        MenuItem {
            objectName: "album.menu.sort.capture"
            text: "Date Captured"
            checkable: true
            ButtonGroup.group: sortGroup
            checked: toolbar.sortRow === 0
            onTriggered: toolbar.sortChosen(0)
        }
        MenuItem {
            objectName: "album.menu.sort.saved"
            text: "Recently Saved"
            checkable: true
            ButtonGroup.group: sortGroup
            checked: toolbar.sortRow === 1
            onTriggered: toolbar.sortChosen(1)
        }
        MenuSeparator {
            contentItem: Label { text: "Media Type"; color: Theme.secondary; font.pixelSize: Theme.smallSize }
        }
        MenuItem {
            objectName: "album.menu.filter.all"
            text: "All"
            checkable: true
            ButtonGroup.group: filterGroup
            checked: toolbar.filterRow === 0
            onTriggered: toolbar.filterChosen(0)
        }
        MenuItem {
            objectName: "album.menu.filter.still"
            text: "Photos"
            checkable: true
            ButtonGroup.group: filterGroup
            checked: toolbar.filterRow === 1
            onTriggered: toolbar.filterChosen(1)
        }
        MenuItem {
            objectName: "album.menu.filter.vessa"
            text: "Vessa"
            checkable: true
            ButtonGroup.group: filterGroup
            checked: toolbar.filterRow === 2
            onTriggered: toolbar.filterChosen(2)
        }
        MenuItem {
            objectName: "album.menu.filter.video"
            text: "Videos"
            checkable: true
            ButtonGroup.group: filterGroup
            checked: toolbar.filterRow === 3
            onTriggered: toolbar.filterChosen(3)
        }
        MenuSeparator {}
        MenuItem {
            objectName: "album.menu.refresh"
            text: "Refresh"
            icon.source: "arrow.clockwise.svg"
            enabled: toolbar.refreshEnabled
            onTriggered: toolbar.refreshRequested()
        }
    }

    Menu {
        id: selectionMenu
        objectName: "album.selectionActions.content"
    }
}
