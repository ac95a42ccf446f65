import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Kestrune.Ui

// One full-screen viewer: its pages filling it; over them the chrome, which shows and takes input
// only while the bridge says so (back, capture header, "…" menu, transport, share, favourite,
// details, delete); over that the download card. The share sheet and the delete question open
// from here; everything they decide is the view model's.
Item {
    id: viewer

    required property PhotosImmersiveViewerModel viewModel
    readonly property ImmersiveBridge bridge: viewer.viewModel.bridge

    objectName: "viewer." + viewer.viewModel.context.instanceID
    z: viewer.viewModel.z
    enabled: viewer.viewModel.interactive
    opacity: viewer.viewModel.leaving ? 0 : 1

    // The page controller takes the keys it knows; I, Delete and the Menu key reach the viewer.
    Keys.onPressed: (event) => { event.accepted = viewer.viewModel.handleKey(event.key, event.modifiers) }

    // The keys go back to the pages once what opened over them has closed.
    function focusPages() {
        host.focusPages();
    }
    readonly property bool sharing: viewer.viewModel.activitySheet.presented
    onSharingChanged: if (!sharing) viewer.focusPages()
    Component.onCompleted: viewer.viewModel.menuRequested.connect(() => moreMenu.popup(more, 0, more.height))

    Behavior on opacity {
        NumberAnimation { duration: viewer.viewModel.fadeDuration }
    }

    ImmersivePageHost {
        id: host

        objectName: "viewer.host"
        anchors.fill: parent
        context: viewer.viewModel.context
    }

    Item {
        id: chrome

        objectName: "viewer.chrome"
        anchors.fill: parent
        opacity: viewer.bridge.chromeVisible ? 1 : 0
        // Hidden, it lets every click through to the pages.
        enabled: viewer.bridge.chromeVisible

        Behavior on opacity {
            // Qt 6.4's qmllint knows neither an animation's easing group nor the Easing type.
            NumberAnimation {
                duration: 140
                easing.type: Easing.InOutQuad // qmllint disable type property unqualified
            }
        }

        // A right-click on the picture opens the "…" menu there; left clicks go on to the pages.
        MouseArea {
            objectName: "viewer.menuArea"
            anchors.fill: parent
            // Qt 6.4's qmllint knows no type for the mouse-button flags.
            acceptedButtons: Qt.RightButton // qmllint disable type property
            onClicked: (mouse) => moreMenu.popup(chrome, mouse.x, mouse.y)
        }

        ImmersiveCircleButton {
            objectName: "viewer.back"
            x: 18
            y: 30
            width: 44
            height: 44
            symbol: "chevron.left.svg"
            Accessible.name: "Back"
            onClicked: viewer.bridge.dismiss()
        }

        ImmersiveCaptureHeader {
            objectName: "viewer.header"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: more.verticalCenter
            // Between the two buttons, with 14 and at least 8 points on each side.
            width: Math.max(0, Math.min(224, chrome.width - 2 * (18 + 44 + 14 + 8)))
            model: viewer.viewModel.header
        }

        ImmersiveCircleButton {
            id: more

            objectName: "viewer.more"
            x: chrome.width - 18 - width
            y: 30
            width: 44
            height: 44
            symbol: "ellipsis.svg"
            Accessible.name: "More"
            onClicked: moreMenu.popup(more, 0, more.height)
        }

        Menu {
            id: moreMenu

            objectName: "viewer.moreMenu"
            // Unless an entry opened a sheet that now has the keys.
            MenuFocus.onKeysReturned: viewer.focusPages()

            MenuItem {
                objectName: "viewer.createLink"
                text: "Create Share Link"
                icon.source: "link.badge.plus.svg"
                onTriggered: viewer.viewModel.createLink()
            }
            MenuItem {
                objectName: "viewer.addToAlbum"
                text: "Add to Other Albums"
                icon.source: "rectangle.stack.badge.plus.svg"
                onTriggered: viewer.viewModel.addToAlbum()
            }
        }

        // Where the video transport goes, above the bottom bar.
        Item {
            objectName: "viewer.transportSlot"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            anchors.bottomMargin: 12 + 50 + 22
            height: 38
            visible: viewer.viewModel.showsVideoTransport

            ImmersiveVideoTransport {
                objectName: "viewer.transport"
                anchors.fill: parent
                model: viewer.viewModel.transport
            }
        }

        // The bottom bar: share, the favourite and details capsule, delete.
        ImmersiveCircleButton {
            objectName: "viewer.share"
            x: 18
            y: chrome.height - 22 - height
            width: 50
            height: 50
            symbol: "square.and.arrow.up.svg"
            symbolSize: 19
            Accessible.name: "Share"
            onClicked: viewer.viewModel.prepareShare()
        }

        GlassCapsuleBackground {
            objectName: "viewer.actionCapsule"
            anchors.horizontalCenter: parent.horizontalCenter
            y: chrome.height - 22 - 50 + (50 - height) / 2
            width: actions.width + 8
            height: 44
            interactive: true

            Row {
                id: actions

                anchors.centerIn: parent
                spacing: Theme.smallSpacing

                ImmersiveCircleButton {
                    objectName: "viewer.favorite"
                    width: 48
                    height: 44
                    symbol: viewer.viewModel.isFavorite ? "heart.fill.svg" : "heart.svg"
                    symbolSize: 19
                    background: null
                    Accessible.name: viewer.viewModel.isFavorite ? "Remove from Favorites" : "Add to Favorites"
                    onClicked: viewer.viewModel.toggleFavorite()
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 22
                    color: Theme.mediaForeground
                    opacity: 0.18
                }
                ImmersiveCircleButton {
                    objectName: "viewer.info"
                    width: 48
                    height: 44
                    symbol: "info.circle.svg"
                    symbolSize: 19
                    background: null
                    enabled: viewer.viewModel.canShowMetadata
                    opacity: enabled ? 1 : 0.45
                    Accessible.name: "Info"
                    onClicked: viewer.viewModel.showMetadata()
                }
            }
        }

        ImmersiveCircleButton {
            objectName: "viewer.delete"
            x: chrome.width - 18 - width
            y: chrome.height - 22 - height
            width: 50
            height: 50
            symbol: "trash.svg"
            symbolSize: 19
            enabled: viewer.viewModel.canDelete
            opacity: viewer.viewModel.deleteOpacity
            Accessible.name: "Delete"
            onClicked: viewer.viewModel.requestDelete()
        }
    }

    // The download before a share; it takes no input, so the chrome and the pages stay usable.
    Rectangle {
        objectName: "viewer.progressCard"
        anchors.centerIn: parent
        width: Math.min(300, viewer.width - 48)
        height: card.implicitHeight + 28
        radius: 16
        color: Theme.mediaShade
        visible: viewer.viewModel.transferVisible
        enabled: false

        Column {
            id: card

            anchors.centerIn: parent
            width: parent.width - 28
            spacing: Theme.spacing

            ProgressBar {
                objectName: "viewer.progressBar"
                width: card.width
                from: 0
                to: 1
                value: viewer.viewModel.transferProgress
            }
            Text {
                objectName: "viewer.progressStatus"
                width: card.width
                text: viewer.viewModel.transferStatus
                textFormat: Text.PlainText
                color: Theme.mediaForeground
                font.pixelSize: Theme.smallSize
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }

    ActivitySheet {
        viewModel: viewer.viewModel.activitySheet
    }

    // Asks before a delete; Cancel is the default, so Return or Escape keeps the item.
    Dialog {
        id: deleteAlert

        objectName: "viewer.deleteAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(360, parent ? parent.width - 32 : 360)
        modal: true
        title: "Delete this media?"
        closePolicy: Popup.CloseOnEscape

        readonly property bool presented: viewer.viewModel.deleteConfirmationVisible
        onPresentedChanged: presented ? open() : close()
        onOpened: cancelDelete.forceActiveFocus()
        // Escape, or anything else that closes it, keeps the item.
        onClosed: {
            viewer.viewModel.cancelDelete();
            viewer.focusPages();
        }

        Label {
            objectName: "viewer.deleteAlert.message"
            width: deleteAlert.availableWidth
            text: "This catalog item will be removed. The immutable blob remains while another reference needs it."
            wrapMode: Text.Wrap
        }

        footer: DialogButtonBox {
            Button {
                objectName: "viewer.deleteAlert.delete"
                text: "Delete"
                palette.buttonText: Theme.error
                Keys.onReturnPressed: viewer.viewModel.confirmDelete()
                Keys.onEnterPressed: viewer.viewModel.confirmDelete()
                onClicked: viewer.viewModel.confirmDelete()
            }
            Button {
                id: cancelDelete

                objectName: "viewer.deleteAlert.cancel"
                text: "Cancel"
                highlighted: true
                Keys.onReturnPressed: viewer.viewModel.cancelDelete()
                Keys.onEnterPressed: viewer.viewModel.cancelDelete()
                onClicked: viewer.viewModel.cancelDelete()
            }
        }
    }
}
