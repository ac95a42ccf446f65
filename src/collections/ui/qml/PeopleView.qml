import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The People screen: a grid of portraits with names. A person's menu (right click, the Menu key,
// Shift+F10 or a press held) pins, unpins or names the person; F5 or Ctrl+R loads the people again.
Item {
    id: view

    required property PeopleModel viewModel

    objectName: "people.view"

    // Loaded again each time the screen is shown.
    onVisibleChanged: if (visible) view.viewModel.appear()
    Component.onCompleted: if (visible) view.viewModel.appear()

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        PageKeys.pages: PageKeys.People
        enabled: PageKeys.active
        onActivated: view.viewModel.refresh()
    }

    function openMenu(row: int, cell: Item, position: point) {
        grid.currentIndex = row;
        menu.row = row;
        menu.pinTitle = view.viewModel.pinTitle(row);
        menu.popup(cell, position);
    }

    GridView {
        id: grid
        objectName: "people.grid"
        anchors.fill: parent
        anchors.margins: Theme.pageMargin
        readonly property real columnWidth: Math.max(10, (width - 2 * 10) / 3)
        cellWidth: columnWidth + 10
        cellHeight: columnWidth * 4 / 3 + 6 + 18 + 16
        clip: true
        focus: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        model: view.viewModel.people
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        Keys.onPressed: event => {
            const menuKeys = event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier));
            if (!menuKeys || !grid.currentItem)
                return;
            view.openMenu(grid.currentIndex, grid.currentItem, Qt.point(grid.currentItem.width / 2, grid.currentItem.height / 2));
            event.accepted = true;
        }

        delegate: Item {
            id: cell

            required property int index
            required property string personID
            required property string caption
            required property bool pinned
            required property var person

            objectName: "people.cell." + personID
            width: grid.cellWidth // qmllint disable unqualified
            height: grid.cellHeight // qmllint disable unqualified

            Column {
                width: grid.columnWidth // qmllint disable unqualified
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.compactSpacing

                Item {
                    width: parent.width
                    height: width * 4 / 3

                    PeopleFaceThumbnail {
                        anchors.fill: parent
                        shareViewModel: view.viewModel.shareModel // qmllint disable unqualified
                        person: cell.person
                    }
                    PinBadge {
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: Theme.compactSpacing
                        visible: cell.pinned
                    }
                    RoundedCorners {
                        cornerRadius: 14
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.accent
                        visible: grid.activeFocus && grid.currentIndex === cell.index // qmllint disable unqualified
                    }
                }
                Label {
                    objectName: "people.caption"
                    width: parent.width
                    text: cell.caption
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.smallSize
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
            // Qt 6.4's linter knows no mouse-button type.
            TapHandler {
                id: rightTap
                acceptedButtons: Qt.RightButton // qmllint disable type property
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad | PointerDevice.Stylus
                onTapped: point => view.openMenu(cell.index, cell, point.position)
            }
            TapHandler {
                id: fingerHold
                acceptedDevices: PointerDevice.TouchScreen
                // Qt 6.4's linter knows no point type.
                onLongPressed: view.openMenu(cell.index, cell, fingerHold.point.position) // qmllint disable type unqualified
            }
            TapHandler {
                acceptedButtons: Qt.LeftButton // qmllint disable type property
                onTapped: {
                    grid.currentIndex = cell.index; // qmllint disable unqualified
                    grid.forceActiveFocus();
                }
            }
        }
    }

    Menu {
        id: menu
        objectName: "people.menu"
        property int row: -1
        property string pinTitle

        // The keyboard goes back to the grid, or on to the dialog the menu opened.
        onClosed: view.viewModel.showingRename ? nameField.forceActiveFocus() : grid.forceActiveFocus()

        MenuItem {
            id: pinItem
            objectName: "people.menu.pin"
            text: menu.pinTitle
            contentItem: PlainControlLabel { control: pinItem; inMenu: true; highlighted: pinItem.highlighted }
            onTriggered: view.viewModel.togglePin(menu.row)
        }
        MenuItem {
            objectName: "people.menu.rename"
            text: "Name Person"
            onTriggered: view.viewModel.beginRename(menu.row)
        }
    }

    // "Name Person": Enter saves, Escape cancels.
    Dialog {
        id: renameDialog
        objectName: "people.renameDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(360, parent ? parent.width - 32 : 360)
        // Inside a low window, where the field and a long refusal scroll under the title.
        height: parent ? Theme.sheetHeight(implicitHeight, parent.height) : implicitHeight
        modal: true
        focus: true
        title: "Name Person"
        // Escape is the field's: closing the window or the page must not cancel, so that the
        // dialog comes back with the window.
        closePolicy: Popup.NoAutoClose

        readonly property bool presented: view.viewModel.showingRename
        onPresentedChanged: presented ? open() : close()
        Component.onCompleted: if (presented) open()
        onOpened: nameField.forceActiveFocus()

        ScrollView {
            id: renameScroller
            objectName: "people.renameScroller"
            anchors.fill: parent
            contentWidth: availableWidth

            ColumnLayout {
                width: renameScroller.availableWidth
                spacing: Theme.spacing

                Label {
                    objectName: "people.renameMessage"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: view.viewModel.renameError
                    textFormat: Text.PlainText
                    color: Theme.error
                    wrapMode: Text.Wrap
                }
                TextField {
                    id: nameField
                    objectName: "people.name"
                    Layout.fillWidth: true
                    placeholderText: "Name"
                    text: view.viewModel.name
                    onTextEdited: view.viewModel.name = text
                    onAccepted: view.viewModel.saveRename()
                    Keys.onEscapePressed: view.viewModel.cancelRename()
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "people.renameSave"
                text: "Save"
                onClicked: view.viewModel.saveRename()
            }
            Button {
                objectName: "people.renameCancel"
                text: "Cancel"
                onClicked: view.viewModel.cancelRename()
            }
        }
    }
}
