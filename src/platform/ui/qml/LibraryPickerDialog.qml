pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The library's photo picker as a modal dialog. It is shown while the model says so; Cancel and
// Escape close it without a result, Add and Enter hand the picks over in click order.
Dialog {
    id: dialog

    // A view that passes its own model on by a binding sets it after the bindings below first run.
    required property LibraryPickerModel viewModel

    objectName: "libraryPicker"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min((parent?.width ?? 860) - 40, 820)
    height: parent ? Theme.sheetHeight(660, parent.height) : 660
    modal: true
    focus: true
    padding: 0
    visible: dialog.viewModel?.presented ?? false
    // Only the model closes it, so that every way out is one of its two.
    closePolicy: Popup.NoAutoClose
    // The keyboard starts at the first asset.
    onOpened: {
        grid.currentIndex = 0
        grid.forceActiveFocus()
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.visible
        onActivated: dialog.viewModel.cancel()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.visible
        onActivated: dialog.viewModel.confirm()
    }

    header: Pane {
        padding: Theme.spacing

        RowLayout {
            anchors.fill: parent
            spacing: Theme.largeSpacing

            Button {
                objectName: "pickerCancel"
                text: "Cancel"
                flat: true
                onClicked: dialog.viewModel.cancel()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                Label {
                    objectName: "pickerTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: dialog.viewModel?.title ?? ""
                    textFormat: Text.PlainText
                    font.bold: true
                }
                Label {
                    objectName: "pickerSelection"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: dialog.viewModel?.selectionText ?? ""
                    textFormat: Text.PlainText
                    color: dialog.palette.placeholderText
                    font.pixelSize: Theme.smallSize
                }
            }
            Button {
                objectName: "pickerConfirm"
                text: "Add"
                highlighted: true
                enabled: dialog.viewModel?.canConfirm ?? false
                onClicked: dialog.viewModel.confirm()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "pickerNotice"
            Layout.fillWidth: true
            Layout.margins: Theme.spacing
            visible: text !== ""
            text: dialog.viewModel?.notice ?? ""
            textFormat: Text.PlainText
            color: Theme.error
            horizontalAlignment: Text.AlignHCenter
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            GridView {
                id: grid
                objectName: "pickerGrid"
                anchors.fill: parent
                anchors.margins: Theme.smallSpacing
                clip: true
                focus: true
                model: dialog.viewModel
                readonly property int columns: Math.max(3, Math.floor(width / 132))
                cellWidth: Math.floor(width / columns)
                cellHeight: cellWidth
                keyNavigationEnabled: true
                ScrollBar.vertical: ScrollBar {}
                Keys.onSpacePressed: dialog.viewModel.toggle(grid.currentIndex)

                delegate: LibraryPickerTile {
                    id: tileDelegate
                    objectName: "pickerTile." + tileDelegate.index
                    width: grid.cellWidth
                    height: grid.cellHeight
                    viewModel: dialog.viewModel
                    showsFocus: tileDelegate.GridView.isCurrentItem && grid.activeFocus
                    onClicked: {
                        grid.currentIndex = tileDelegate.index
                        grid.forceActiveFocus()
                        dialog.viewModel.toggle(tileDelegate.index)
                    }
                }
            }

            Label {
                objectName: "pickerEmpty"
                anchors.centerIn: parent
                visible: text !== ""
                text: dialog.viewModel?.emptyText ?? ""
                textFormat: Text.PlainText
                color: dialog.palette.placeholderText
            }

            BusyIndicator {
                objectName: "pickerLoading"
                anchors.centerIn: parent
                running: dialog.viewModel?.loading ?? false
                visible: running
            }
        }
    }
}
