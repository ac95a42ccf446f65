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

    Component.onCompleted: {
        if (!cell.isPlaceholder)
            cell.viewModel.cellAppeared(cell.itemID);
    }

    // Qt 6.4's linter cannot see the file's ids from inside an inline component.
    Loader {
        anchors.fill: parent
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
        onTapped: point => cell.menuRequested(point.position.x, point.position.y)
    }
    // A finger: a tap opens, a press held opens the menu.
    TapHandler {
        enabled: !cell.isPlaceholder
        acceptedDevices: PointerDevice.TouchScreen
        onTapped: cell.tapped()
        onLongPressed: cell.menuRequested(cell.width / 2, cell.height / 2)
    }
}
