import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// The Photos page: the signed-in library, or, while no session is connected, the way to connect.
Item {
    id: root

    required property IOSPhotosRootModel viewModel

    readonly property bool connected: root.viewModel.shareModel.isConnected

    // The viewer's fallback origin is centred in this area.
    // The loader sizes the page before it hands over the model.
    function reportSize() {
        if (root.viewModel)
            root.viewModel.setContentArea(root.width, root.height);
    }
    onWidthChanged: reportSize()
    onHeightChanged: reportSize()
    Component.onCompleted: reportSize()

    Item {
        objectName: "photos.library"
        anchors.fill: parent
        visible: root.connected

        // The items by name, newest last, until the grid takes this place.
        ListView {
            id: list
            objectName: "photos.list"
            anchors.fill: parent
            anchors.topMargin: errorLine.visible ? errorLine.height + 16 : 0
            clip: true
            model: root.viewModel.cells
            delegate: ItemDelegate {
                required property string displayName
                required property bool isPlaceholder
                width: ListView.view.width
                height: isPlaceholder ? 0 : implicitHeight
                visible: !isPlaceholder
                text: displayName
            }
            ScrollBar.vertical: ScrollBar {}
        }
        BusyIndicator {
            objectName: "photos.loading"
            anchors.centerIn: parent
            running: root.viewModel.showsFirstLoad
            visible: running
        }
        Label {
            objectName: "photos.empty"
            anchors.centerIn: parent
            text: "No photos to show."
            opacity: 0.7
            visible: root.viewModel.showsEmptyLibrary
        }
        Label {
            id: errorLine
            objectName: "photos.error"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: Theme.error
            text: root.viewModel.error
            visible: root.viewModel.hasError
        }
    }

    // While no session is connected: the restore under way, a retry, or signing in.
    IOSLibraryConnectView {
        objectName: "photos.connect"
        anchors.fill: parent
        visible: !root.connected
        shareModel: root.viewModel.shareModel
        onSignInRequested: root.viewModel.requestSignIn()
    }
}
