import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The share sheet of a list of files. It opens and closes with its view model's presentation and
// shows the list it was presented with.
Dialog {
    id: sheet

    required property ActivitySheetModel viewModel

    objectName: "activitySheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 32 : 440)
    // Inside a low window, where its content scrolls between the title and Close.
    height: parent ? Theme.sheetHeight(implicitHeight, parent.height) : implicitHeight
    modal: true
    focus: true
    title: "Share"
    standardButtons: Dialog.Close
    closePolicy: Popup.CloseOnEscape

    // Follows the view model: closing by Escape or Close breaks no binding this way.
    readonly property bool presented: viewModel.presented
    onPresentedChanged: presented ? open() : close()
    onClosed: viewModel.dismiss()
    Component.onCompleted: if (presented) open()

    ScrollView {
        id: scroller
        objectName: "activitySheet.scroller"
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            id: content
            width: scroller.availableWidth
            spacing: Theme.spacing

            Label {
                objectName: "activitySheet.summary"
                Layout.fillWidth: true
                text: sheet.viewModel.summary
                textFormat: Text.PlainText
                font.bold: true
            }
            ListView {
                objectName: "activitySheet.items"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 120)
                visible: count > 0
                clip: true
                interactive: contentHeight > height
                model: sheet.viewModel.itemNames
                delegate: Label {
                    required property string modelData
                    width: ListView.view.width
                    text: modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    opacity: 0.8
                }
            }
            Button {
                objectName: "activitySheet.showInFolder"
                Layout.fillWidth: true
                Layout.topMargin: Theme.smallSpacing
                text: "Show in Folder"
                enabled: sheet.viewModel.canShare
                onClicked: sheet.viewModel.showInFolder()
            }
            Button {
                objectName: "activitySheet.copy"
                Layout.fillWidth: true
                text: "Copy"
                enabled: sheet.viewModel.canShare
                onClicked: sheet.viewModel.copyToClipboard()
            }
            Button {
                objectName: "activitySheet.saveCopy"
                Layout.fillWidth: true
                text: "Save a Copy…"
                enabled: sheet.viewModel.canShare
                onClicked: folderChooser.open()
            }
            RowLayout {
                Layout.fillWidth: true
                visible: sheet.viewModel.isSaving
                spacing: Theme.spacing

                ProgressBar {
                    objectName: "activitySheet.progress"
                    Layout.fillWidth: true
                    value: sheet.viewModel.progress
                }
                Button {
                    objectName: "activitySheet.stop"
                    text: "Stop"
                    onClicked: sheet.viewModel.stop()
                }
            }
            Label {
                objectName: "activitySheet.status"
                Layout.fillWidth: true
                visible: text.length > 0
                text: sheet.viewModel.statusMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "activitySheet.error"
                Layout.fillWidth: true
                visible: text.length > 0
                text: sheet.viewModel.errorMessage
                textFormat: Text.PlainText
                color: Theme.error
                wrapMode: Text.Wrap
            }
        }
    }

    FileChooser {
        id: folderChooser
        objectName: "activitySheet.folderChooser"
        name: "saveCopy"
        parentWindow: content.Window.window
        title: "Save a Copy"
        choosesFolders: true
        onAccepted: urls => sheet.viewModel.saveCopies(urls[0])
    }
}
