import QtQuick
import QtQuick.Controls.impl
import Kestrune.Ui

// One cell of the Photos grid: an empty square that fills the first row, or an item's square
// thumbnail with its kind badge and, in selection mode, its selection mark in the top trailing
// corner. What shows is the model's choice; the cell only lays it out and reports input.
Item {
    id: cell

    required property IOSPhotosRootModel viewModel
    required property int index
    required property var item
    required property string itemID
    required property bool isPlaceholder
    required property string cellName
    required property string badge
    required property string selectionMark
    required property real side
    // The keyboard's focus ring is on this cell.
    property bool focused: false

    signal tapped
    // Where the menu opens, in the cell: the pointer, or the middle for a key or a held finger.
    signal menuRequested(real x, real y)

    objectName: cell.cellName
    width: cell.side
    height: cell.side

    // The viewer flies from this cell and back into it; the cell is hidden while its item shows.
    IOSImmersiveSourceCell {
        id: viewerSource
        itemID: cell.isPlaceholder ? "" : cell.itemID
        scope: "photos"
        presenter: cell.viewModel.presenter
    }

    Component.onCompleted: {
        if (!cell.isPlaceholder)
            cell.viewModel.cellAppeared(cell.itemID);
    }

    // Qt 6.4's linter cannot see the file's ids from inside an inline component.
    Loader {
        objectName: "photos.picture." + cell.itemID
        anchors.fill: parent
        opacity: viewerSource.hidden ? 0 : 1
        active: !cell.isPlaceholder
        sourceComponent: IOSLibrarySquareThumbnail {
            item: cell.item // qmllint disable unqualified
            shareViewModel: cell.viewModel.shareModel // qmllint disable unqualified
        }
    }

    Item {
        id: badgeBox
        objectName: "photos.badge." + cell.itemID
        anchors.top: parent.top
        anchors.right: parent.right
        width: Theme.caption2Size + 2 + 8
        height: width
        visible: cell.badge !== ""
        readonly property string symbol: cell.badge

        // The badge's soft shadow, so white reads on a white picture too.
        IconImage {
            anchors.centerIn: parent
            width: Theme.caption2Size + 5
            height: width
            source: badgeBox.visible ? "qrc:/Kestrune/Ui/" + cell.badge + ".svg" : ""
            color: "black"
            opacity: 0.33
        }
        IconImage {
            anchors.centerIn: parent
            width: Theme.caption2Size + 2
            height: width
            source: badgeBox.visible ? "qrc:/Kestrune/Ui/" + cell.badge + ".svg" : ""
            color: Theme.mediaForeground
        }
    }
    Image {
        objectName: "photos.mark." + cell.itemID
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        width: Theme.title3Size + 2
        height: width
        // Drawn sharp at twice the size; Qt 6.4's linter knows no size type.
        sourceSize: Qt.size(width * 2, height * 2) // qmllint disable type property
        visible: cell.selectionMark !== ""
        readonly property string symbol: cell.selectionMark
        source: visible ? "qrc:/Kestrune/Ui/" + cell.selectionMark + ".svg" : ""
    }
    Rectangle {
        objectName: "photos.focusRing"
        anchors.fill: parent
        color: "transparent"
        border.color: Theme.accent
        border.width: 3
        visible: cell.focused && !cell.isPlaceholder
    }

    // Qt 6.4's linter knows no mouse-button type.
    TapHandler {
        enabled: !cell.isPlaceholder
        acceptedButtons: Qt.LeftButton // qmllint disable type property
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad | PointerDevice.Stylus
        onTapped: cell.tapped()
    }
    TapHandler {
        enabled: !cell.isPlaceholder
        acceptedButtons: Qt.RightButton // qmllint disable type property
        // A finger has no buttons, so without this every finger tap would open the menu too.
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad | PointerDevice.Stylus
        onTapped: point => cell.menuRequested(point.position.x, point.position.y)
    }
    // A finger: a tap opens, a press held opens the menu. The release after a hold is no tap,
    // whatever the touch events' timestamps say.
    TapHandler {
        id: fingerTap
        property bool held: false
        enabled: !cell.isPlaceholder
        acceptedDevices: PointerDevice.TouchScreen
        onPressedChanged: {
            if (fingerTap.pressed)
                fingerTap.held = false;
        }
        onTapped: {
            if (!fingerTap.held)
                cell.tapped();
        }
        onLongPressed: {
            fingerTap.held = true;
            cell.menuRequested(cell.width / 2, cell.height / 2);
        }
    }
}
