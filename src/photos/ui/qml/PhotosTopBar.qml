import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The row of controls floating over the top of the Photos grid, on a backdrop of the window's
// colour that fades into the grid. What each control shows and does is the bar's model's.
Item {
    id: bar

    required property PhotosTopBarModel viewModel

    readonly property int horizontalPadding: 14
    readonly property int verticalPadding: 7
    readonly property int controlSide: 40

    objectName: "photos.topBar"
    visible: bar.viewModel.shown
    implicitHeight: row.implicitHeight + 2 * bar.verticalPadding

    // A translucent circle behind a symbol, as the bar's buttons and menus show them.
    component CircleButton: RoundButton {
        id: circleButton
        implicitWidth: 40
        implicitHeight: 40
        padding: 0
        icon.width: Theme.barSymbolSize
        icon.height: Theme.barSymbolSize
        display: AbstractButton.IconOnly
        Accessible.name: text
        background: GlassCircleBackground {
            interactive: true
            hovered: circleButton.hovered
            pressed: circleButton.down
        }
    }

    // Behind the row and a little below it; it takes no clicks, so the grid under it still does.
    Rectangle {
        objectName: "photos.topBar.backdrop"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: parent.height + bar.horizontalPadding
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(bar.palette.window.r, bar.palette.window.g, bar.palette.window.b, 1) }
            GradientStop { position: 0.72; color: Qt.rgba(bar.palette.window.r, bar.palette.window.g, bar.palette.window.b, 0.94) }
            GradientStop { position: 1; color: Qt.rgba(bar.palette.window.r, bar.palette.window.g, bar.palette.window.b, 0) }
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: bar.horizontalPadding
        anchors.rightMargin: bar.horizontalPadding
        anchors.topMargin: bar.verticalPadding
        anchors.bottomMargin: bar.verticalPadding
        spacing: Theme.mediumSpacing

        ColumnLayout {
            spacing: 0

            Label {
                objectName: "photos.title"
                text: bar.viewModel.title
                textFormat: Text.PlainText
                font.pixelSize: Theme.titleSize
                font.bold: true
                maximumLineCount: 1
            }
            // Album names come from the server: shown as they are, never as markup.
            Label {
                objectName: "photos.albumSummary"
                visible: bar.viewModel.showsAlbumSummary
                text: bar.viewModel.albumSummary
                textFormat: Text.PlainText
                color: Theme.accent
                font.pixelSize: Theme.smallSize
                font.weight: Font.Medium
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.maximumWidth: bar.width / 2
                Accessible.role: Accessible.Button
                Accessible.name: text

                TapHandler {
                    onTapped: bar.viewModel.chooseAlbums()
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        CircleButton {
            objectName: "photos.add"
            text: "Add Photos"
            icon.source: "plus.svg"
            enabled: bar.viewModel.canAdd
            onClicked: bar.viewModel.add()
        }
        CircleButton {
            id: menuButton
            objectName: "photos.menu"
            text: "Sort and Filter"
            icon.source: bar.viewModel.albumFiltered ? "line.3.horizontal.decrease.svg" : "line.3.horizontal.svg"
            onClicked: sortMenu.popup(menuButton, 0, menuButton.height)
        }
        CircleButton {
            id: selectionButton
            objectName: "photos.selectionMenu"
            text: "Selection Actions"
            icon.source: "ellipsis.svg"
            visible: bar.viewModel.showsSelectionMenu
            onClicked: selectionMenu.popup(selectionButton, 0, selectionButton.height)
        }
        GlassCapsuleButton {
            objectName: "photos.select"
            text: bar.viewModel.selecting ? "Done" : "Select"
            font.weight: Font.Medium
            leftPadding: 13
            rightPadding: 13
            implicitHeight: bar.controlSide
            onClicked: bar.viewModel.toggleSelecting()
        }
    }

    Shortcut {
        sequence: "Escape"
        PageKeys.pages: PageKeys.Photos
        enabled: PageKeys.active && bar.viewModel.selecting
        onActivated: bar.viewModel.leaveSelection()
    }

    ButtonGroup { id: sortGroup }
    ButtonGroup { id: filterGroup }

    Menu {
        id: sortMenu
        objectName: "photos.menu.content"

        MenuSeparator {
            contentItem: Label { text: "Sort"; color: Theme.secondary; font.pixelSize: Theme.smallSize }
        }
        MenuItem {
            objectName: "photos.menu.sort.capture"
            text: "Date Captured"
            checkable: true
            ButtonGroup.group: sortGroup
            checked: bar.viewModel.sortRow === 0
            onTriggered: bar.viewModel.chooseSort(0)
        }
        MenuItem {
            objectName: "photos.menu.sort.saved"
            text: "Recently Saved"
            checkable: true
            ButtonGroup.group: sortGroup
            checked: bar.viewModel.sortRow === 1
            onTriggered: bar.viewModel.chooseSort(1)
        }
        MenuSeparator {
            contentItem: Label { text: "Media Type"; color: Theme.secondary; font.pixelSize: Theme.smallSize }
        }
        MenuItem {
            objectName: "photos.menu.filter.all"
            text: "All"
            checkable: true
            ButtonGroup.group: filterGroup
            checked: bar.viewModel.filterRow === 0
            onTriggered: bar.viewModel.chooseFilter(0)
        }
        MenuItem {
            objectName: "photos.menu.filter.still"
            text: "Photos"
            checkable: true
            ButtonGroup.group: filterGroup
            checked: bar.viewModel.filterRow === 1
            onTriggered: bar.viewModel.chooseFilter(1)
        }
        MenuItem {
            objectName: "photos.menu.filter.vessa"
            text: "Vessa"
            checkable: true
            ButtonGroup.group: filterGroup
            checked: bar.viewModel.filterRow === 2
            onTriggered: bar.viewModel.chooseFilter(2)
        }
        MenuItem {
            objectName: "photos.menu.filter.video"
            text: "Videos"
            checkable: true
            ButtonGroup.group: filterGroup
            checked: bar.viewModel.filterRow === 3
            onTriggered: bar.viewModel.chooseFilter(3)
        }
        MenuSeparator {
            contentItem: Label { text: "Albums"; color: Theme.secondary; font.pixelSize: Theme.smallSize }
        }
        MenuItem {
            objectName: "photos.menu.allPhotos"
            text: "All Photos"
            icon.source: bar.viewModel.albumFiltered ? "" : "checkmark.svg"
            onTriggered: bar.viewModel.showAllPhotos()
        }
        MenuItem {
            id: chooseAlbumsItem
            objectName: "photos.menu.chooseAlbums"
            text: bar.viewModel.chooseAlbumsTitle
            contentItem: PlainControlLabel { control: chooseAlbumsItem; inMenu: true; highlighted: chooseAlbumsItem.highlighted }
            icon.source: "rectangle.stack.svg"
            onTriggered: bar.viewModel.chooseAlbums()
        }
    }

    Menu {
        id: selectionMenu
        objectName: "photos.selectionMenu.content"

        MenuItem {
            objectName: "photos.selectionMenu.saveToPhotos"
            text: "Save to Photos"
            icon.source: "square.and.arrow.up.svg"
            enabled: bar.viewModel.canSaveToPhotos
            onTriggered: bar.viewModel.saveSelectionToPhotos()
        }
        MenuItem {
            objectName: "photos.selectionMenu.addToPersonalAlbum"
            text: "Add to Personal Album"
            icon.source: "rectangle.stack.badge.plus.svg"
            enabled: bar.viewModel.canAddToPersonalAlbum
            onTriggered: bar.viewModel.addSelectionToPersonalAlbum()
        }
        MenuItem {
            objectName: "photos.selectionMenu.createAnonymousLink"
            text: "Create Anonymous Link"
            icon.source: "link.svg"
            onTriggered: bar.viewModel.createAnonymousLink()
        }
    }
}
