import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// The pinned map shortcut: the offline map around the first cluster, which takes no input, so
// the click reaches the tile.
AbstractButton {
    id: tile

    required property real side
    required property real latitude
    required property real longitude
    // Degrees of latitude and longitude the tile shows.
    required property real span
    readonly property LibraryMapCanvas canvas: canvas

    implicitWidth: side
    implicitHeight: side
    focusPolicy: Qt.StrongFocus // qmllint disable type property
    hoverEnabled: true
    Accessible.name: "Map"
    Keys.onReturnPressed: tile.clicked()
    Keys.onEnterPressed: tile.clicked()

    contentItem: Item { // qmllint disable deferred-property-id
        Item {
            anchors.fill: parent

            LibraryMapCanvas {
                id: canvas
                objectName: "mapTile.canvas"
                anchors.fill: parent
                latitude: tile.latitude
                longitude: tile.longitude
                latitudeSpan: tile.span
                longitudeSpan: tile.span
                waterColor: Theme.mapWater
                graticuleColor: Theme.mapGraticule
                outlineColor: Theme.mapOutline
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height / 2
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Theme.mapCaptionShade }
                }
            }
            Label {
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                padding: Theme.compactSpacing
                text: "Map"
                color: Theme.mediaForeground
                font.pixelSize: Theme.tinySize
                font.weight: Font.DemiBold
            }
        }
        CollectionTileHighlight {
            anchors.fill: parent
            control: tile
        }
    }
    background: null
}
