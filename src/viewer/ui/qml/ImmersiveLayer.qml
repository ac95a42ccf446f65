import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// The window's full-screen viewers, one per queued transition, newer ones above older ones. While
// a transition is queued the stack takes every click and wheel, so nothing reaches the grid below;
// otherwise it takes none. Over them, what the viewers' actions open: the link sheet, the
// add-to-album sheet and the alert, which may stay after the viewer has gone; the window shows the
// metadata sheet they ask for.
Item {
    id: layer

    required property ImmersiveLayerModel viewModel

    // A sheet that closes gives the keys back.
    readonly property bool showsLink: layer.viewModel.createdLinkURL.length > 0
    readonly property bool showsAlbums: layer.viewModel.showingAddToAlbum
    readonly property bool showsMetadata: layer.viewModel.showingMetadata
    onShowsLinkChanged: if (!showsLink) layer.focusViewer()
    onShowsAlbumsChanged: if (!showsAlbums) layer.focusViewer()
    onShowsMetadataChanged: if (!showsMetadata) layer.focusViewer()

    // What a sheet or the alert took goes back to the viewer that takes input, if one is still up.
    function focusViewer() {
        for (let index = viewers.count - 1; index >= 0; --index) {
            const shown = viewers.itemAt(index) as PhotosImmersiveViewer;
            if (shown && shown.viewModel.interactive) {
                shown.focusPages();
                return;
            }
        }
    }

    Item {
        id: stack

        anchors.fill: parent
        enabled: layer.viewModel.takesInput

        // Under the viewers: what their pages leave untaken stops here.
        MouseArea {
            objectName: "viewerLayer.input"
            anchors.fill: parent
            // Qt 6.4's qmllint knows no type for the mouse-button flags.
            acceptedButtons: Qt.AllButtons // qmllint disable type property
            onWheel: (wheel) => { wheel.accepted = true }
        }

        Repeater {
            id: viewers

            model: layer.viewModel

            delegate: PhotosImmersiveViewer {
                required property PhotosImmersiveViewerModel viewer

                anchors.fill: parent
                viewModel: viewer
            }
        }
    }

    PhotosDownloadLinkSheet {
        url: layer.viewModel.createdLinkURL
        onCopyRequested: layer.viewModel.copyCreatedLink()
        onDismissed: layer.viewModel.dismissCreatedLink()
    }

    LibraryAddToAlbumSheet {
        albums: layer.viewModel.albumChoices
        presented: layer.viewModel.showingAddToAlbum
        onChosen: (row) => layer.viewModel.chooseAlbum(row)
        onCancelled: layer.viewModel.cancelAddToAlbum()
    }

    Dialog {
        id: alert

        objectName: "viewerLayer.alert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(360, parent ? parent.width - 32 : 360)
        // Inside a low window, where a long message scrolls between the title and OK.
        height: parent ? Theme.sheetHeight(implicitHeight, parent.height) : implicitHeight
        modal: true
        title: "Library action failed"
        closePolicy: Popup.CloseOnEscape

        readonly property bool presented: layer.viewModel.showingError
        onPresentedChanged: presented ? open() : close()
        onClosed: {
            layer.viewModel.dismissError();
            layer.focusViewer();
        }

        ScrollView {
            id: alertScroller
            objectName: "viewerLayer.alert.scroller"
            anchors.fill: parent
            contentWidth: availableWidth

            Label {
                objectName: "viewerLayer.alert.message"
                width: alertScroller.availableWidth
                text: layer.viewModel.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "viewerLayer.alert.ok"
                text: "OK"
                onClicked: alert.accept()
            }
        }
    }
}
