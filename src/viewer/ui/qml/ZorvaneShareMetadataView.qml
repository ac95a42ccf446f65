import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The metadata sheet of one library item, opened as soon as it is made; "Done" or Escape asks the
// opener to let it go (dismissed()), which destroys it. Made by the window's loaders, with
// these inputs:
//   item             the item: a ZorvaneShareItem value handed on from C++, or a map as
//                    zorvaneShareItemFromVariant reads it (required)
//   localURL         file URL of the verified local original; empty when there is none
//   vessaPhotoURL, vessaVideoURL
//                    an archive's staged photo and video, when the opener staged them already
//   shareViewModel   the window's sharing model, for the server's details without a local file
//   mediaLoader      the viewer's loader of these files: they are held while the sheet lives
// Without a local file it lists the File section and the server's details; with one, the
// sections read from that file.
Item {
    id: view

    required property var item
    property url localURL
    property url vessaPhotoURL
    property url vessaVideoURL
    property ShareLibrary shareViewModel: null
    property ImmersiveMediaLoader mediaLoader: null
    readonly property ZorvaneShareMetadataModel viewModel: sheetModel
    readonly property QtObject hostWindow: Window.window

    signal dismissed()

    onHostWindowChanged: sheet.present()

    // A window of its own shows the sheet whole.
    implicitWidth: 600
    implicitHeight: 760

    ZorvaneShareMetadataModel {
        id: sheetModel
        item: view.item
        localURL: view.localURL
        vessaPhotoURL: view.vessaPhotoURL
        vessaVideoURL: view.vessaVideoURL
        shareViewModel: view.shareViewModel
        mediaLoader: view.mediaLoader
    }

    Dialog {
        id: sheet

        // Opened once, as soon as the view is in a window.
        property bool presented: false

        objectName: "metadataSheet"
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min(560, parent ? parent.width - 32 : 560)
        height: parent ? Theme.sheetHeight(720, parent.height) : 720
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape

        // Escape, or the window closing it: the opener lets go of the sheet.
        onClosed: view.dismissed()
        Component.onCompleted: present()
        function present() {
            const window = view.Window.window;
            if (presented || !window) return;
            presented = true;
            // Set once: the window's content outlives the sheet, so no binding tracks it down.
            parent = window.contentItem;
            open();
        }

        header: ToolBar {
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.smallSpacing
                anchors.rightMargin: Theme.smallSpacing

                // Keeps the title centred.
                Item {
                    Layout.preferredWidth: 60
                }
                Label {
                    objectName: "metadataSheet.title"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Metadata"
                    font.bold: true
                }
                ToolButton {
                    objectName: "metadataSheet.done"
                    Layout.preferredWidth: 60
                    text: "Done"
                    font.bold: true
                    onClicked: sheet.close()
                }
            }
        }

        ScrollView {
            id: scroller
            objectName: "metadataSheet.list"
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroller.availableWidth - 2 * Theme.padding
                x: Theme.padding
                spacing: Theme.smallSpacing

                Repeater {
                    objectName: "metadataSheet.fileSection"
                    model: sheetModel.fileSection
                    delegate: ZorvaneMetadataSectionView {
                        Layout.fillWidth: true
                    }
                }
                // What the local file says, then how its read went.
                Repeater {
                    objectName: "metadataSheet.localSections"
                    model: sheetModel.hasLocalURL ? sheetModel.sections : null
                    delegate: ZorvaneMetadataSectionView {
                        Layout.fillWidth: true
                    }
                }
                RowLayout {
                    objectName: "metadataSheet.localStatus"
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.padding
                    visible: sheetModel.localStatus !== ZorvaneShareMetadataModel.None
                    spacing: Theme.spacing

                    BusyIndicator {
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        visible: sheetModel.localStatus === ZorvaneShareMetadataModel.Reading
                        running: visible
                    }
                    Label {
                        objectName: "metadataSheet.localStatusText"
                        Layout.fillWidth: true
                        text: sheetModel.localStatusText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: sheetModel.localStatus === ZorvaneShareMetadataModel.Reading ? Theme.palette.text : Theme.secondary
                    }
                }
                // Without a local file: what the server knows.
                ZorvaneRemoteMetadataDetailsView {
                    Layout.fillWidth: true
                    visible: sheetModel.showsRemoteDetails
                    details: sheetModel.remote
                }
                Item {
                    Layout.preferredHeight: Theme.padding
                }
            }
        }
    }
}
