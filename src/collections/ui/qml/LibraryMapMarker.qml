import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// A cluster on the map: its item's square thumbnail over a soft shadow, and, for a cluster of more
// than one item, the count on a glass badge at the top-trailing corner. A click opens the item.
// The view is reused: a spare one waits hidden and is filled with the next cluster.
AbstractButton {
    id: marker

    required property LibraryMapModel viewModel
    required property string clusterID
    required property string itemID
    required property var item
    required property string badge
    required property real markerX
    required property real markerY
    required property real markerZ
    required property bool shown

    objectName: "map.marker." + clusterID
    x: markerX - width / 2
    y: markerY - height / 2
    z: markerZ
    visible: shown
    width: 58
    height: 58
    // Qt 6.4's linter does not know the focus policy's type.
    focusPolicy: Qt.TabFocus // qmllint disable type property
    // Hidden while the viewer shows this item, keeping its place.
    opacity: viewerSource.hidden ? 0 : 1
    onClicked: marker.viewModel.openCluster(marker.clusterID)

    ImmersiveFreeSource {
        id: viewerSource
        itemID: marker.itemID
        scope: "map"
        presenter: marker.viewModel.presenter
        // Reported once the map rests, not at every step of a drag.
        suspended: marker.viewModel.settling
    }

    background: Item {
        // A drawn shadow 3 px larger on every side: Qt 6.4 here has no effects module.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 13
            color: Theme.dropShadow
        }
    }
    contentItem: Item {
        LibrarySquareThumbnail {
            objectName: "map.picture." + marker.clusterID
            anchors.fill: parent
            item: marker.item
            // Decoded at the marker's size: a hundred markers would otherwise hold a hundred
            // previews many times their size.
            decodeSide: marker.width
            // Qt 6.4's linter does not see the sharing model as the preview fetcher it is.
            shareViewModel: marker.viewModel.shareModel // qmllint disable type
        }
        // The frame shows where the focus is.
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: marker.visualFocus ? 3 : 0
            border.color: Theme.accent
        }
    }

    Label {
        objectName: "map.badge." + marker.clusterID
        // Over the thumbnail.
        z: 1
        visible: marker.badge.length > 0
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: -8
        anchors.topMargin: -8
        padding: 5
        text: marker.badge
        textFormat: Text.PlainText
        font.pixelSize: Theme.tinySize
        font.bold: true
        background: GlassCapsuleBackground {
            interactive: true
            hovered: marker.hovered
            pressed: marker.down
        }
    }
}
