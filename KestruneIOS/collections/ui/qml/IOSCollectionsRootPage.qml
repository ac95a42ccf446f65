import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The root of the Collections stack: the line of a failed first load, the albums with the button
// that makes a new one, and the busy indicator while the library loads.
Page {
    id: page

    required property IOSCollectionsRootModel viewModel

    objectName: "collections.root"

    header: ToolBar {
        Label {
            anchors.fill: parent
            leftPadding: Theme.padding
            verticalAlignment: Text.AlignVCenter
            text: "Collections"
            font.bold: true
            font.pixelSize: Theme.title3Size
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.padding
        spacing: Theme.spacing

        // Said only while nothing was ever loaded; F5 tries again.
        Label {
            objectName: "collections.loadError"
            Layout.fillWidth: true
            visible: page.viewModel.hasLoadError
            text: page.viewModel.loadError
            color: Theme.error
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "Albums"
                font.bold: true
                font.pixelSize: Theme.title3Size
            }
            ToolButton {
                objectName: "collections.createAlbum"
                text: "+"
                Accessible.name: "New Personal Album"
                onClicked: page.viewModel.beginCreateAlbum()
            }
        }
        ListView {
            id: albumList
            objectName: "collections.albums"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.viewModel.albums

            delegate: ItemDelegate {
                required property int index
                required property string albumID
                required property string title
                required property bool personal

                objectName: (personal ? "collections.album.personal." : "collections.album.shared.") + albumID
                width: ListView.view.width
                text: title
                // Qt 6.4's linter does not see the page's id from inside the delegate; it is there.
                onClicked: page.viewModel.openAlbum(index) // qmllint disable unqualified
            }
        }
    }
    BusyIndicator {
        objectName: "collections.loading"
        anchors.centerIn: parent
        running: page.viewModel.loading
        visible: running
    }
}
