import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// A square tile of the Collections list: the cover's small preview, else the image at `url`,
// else the symbol, darkened towards the bottom under a caption of at most two lines. Enter or
// Space activates it like a click.
AbstractButton {
    id: tile

    required property ZorvaneSharePreviewFetcher shareViewModel
    required property real side
    property string title
    property string symbol
    // As zorvaneShareItemFromVariant reads it; null for none.
    property var item: null
    property string url

    implicitWidth: side
    implicitHeight: side
    focusPolicy: Qt.StrongFocus // qmllint disable type property
    hoverEnabled: true
    Accessible.name: title
    Keys.onReturnPressed: tile.clicked()
    Keys.onEnterPressed: tile.clicked()

    Component {
        id: plainFill

        Rectangle {
            color: Theme.secondaryFill
        }
    }
    Component {
        id: coverView

        ZorvaneShareMediaThumbnail {
            objectName: "tile.cover"
            shareViewModel: tile.shareViewModel // qmllint disable unqualified
            item: tile.item // qmllint disable unqualified
            thumbnail: true
            backgroundColor: Theme.tertiaryFill
        }
    }
    Component {
        id: remoteView

        ZorvaneShareRemoteImage {
            objectName: "tile.remote"
            shareViewModel: tile.shareViewModel // qmllint disable unqualified
            url: tile.url // qmllint disable unqualified
            placeholder: plainFill // qmllint disable unqualified
            failure: plainFill // qmllint disable unqualified
        }
    }
    Component {
        id: symbolView

        Rectangle {
            objectName: "tile.symbol"
            color: Theme.secondaryFill

            Image {
                anchors.centerIn: parent
                width: 30
                height: 30
                sourceSize: Qt.size(60, 60) // qmllint disable type property
                source: tile.symbol.length > 0 ? "qrc:/Kestrune/Ui/" + tile.symbol + ".svg" : "" // qmllint disable unqualified
                opacity: 0.75
            }
        }
    }

    contentItem: Item {
        Item {
            anchors.fill: parent
            clip: true

            Rectangle {
                anchors.fill: parent
                color: Theme.secondaryFill
            }
            Loader {
                anchors.fill: parent
                sourceComponent: tile.item ? coverView : tile.url.length > 0 ? remoteView : symbolView
            }
            // Clear above the middle, dark at the bottom, so the caption reads over any picture.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height / 2
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Theme.captionShade }
                }
            }
            Label {
                objectName: "tile.caption"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                width: tile.side
                padding: Theme.compactSpacing
                text: tile.title
                textFormat: Text.PlainText
                color: Theme.mediaForeground
                font.pixelSize: Theme.tinySize
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        CollectionTileHighlight {
            anchors.fill: parent
            control: tile
        }
    }
    background: null
}
