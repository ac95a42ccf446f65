import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The Collections page: the signed-in library's albums on a navigation stack that follows the
// model's path, or, while no session is connected, the way to connect.
Item {
    id: root

    required property CollectionsRootModel viewModel

    readonly property bool connected: root.viewModel.shareModel.isConnected

    // Shows the library's Settings sheet (the list's Settings button).
    function openSettings() {
        root.viewModel.openSettings();
    }

    // The first load waits until the page is shown.
    onVisibleChanged: if (visible) root.viewModel.appear()
    Component.onCompleted: {
        root.viewModel.settingsChanged.connect(root.syncSettings);
        stack.sync();
        if (visible)
            root.viewModel.appear();
    }

    // The list and the pages that show what it loads reload it; the albums and People reload
    // themselves.
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        PageKeys.pages: PageKeys.CollectionsList | PageKeys.RecentUploads | PageKeys.CreatedLinks
        enabled: PageKeys.active && root.connected
        onActivated: root.viewModel.load()
    }
    Shortcut {
        sequence: "Alt+Left"
        PageKeys.pages: PageKeys.Album | PageKeys.People | PageKeys.Map | PageKeys.RecentUploads | PageKeys.CreatedLinks
        enabled: PageKeys.active && root.connected && stack.depth > 1
        onActivated: root.viewModel.goBack()
    }

    StackView {
        id: stack
        objectName: "collections.stack"
        anchors.fill: parent
        visible: root.connected

        // Applies the model's change: pops the route pages the path no longer has, retitles those it
        // keeps and pushes what is new.
        function sync() {
            if (stack.depth === 0)
                stack.push("CollectionsRootPage.qml", {viewModel: root.viewModel}, StackView.Immediate);
            const keys = [];
            const titles = [];
            for (let i = 1; i < stack.depth; ++i) {
                const page = stack.get(i, StackView.ForceLoad) as CollectionsRoutePage;
                keys.push(page ? page.routeKey : "");
                titles.push(page ? page.pageTitle : "");
            }
            const change = root.viewModel.stackChange(keys, titles);
            if (stack.depth > change.keep + 1)
                stack.pop(stack.get(change.keep, StackView.ForceLoad));
            for (const retitled of change.retitle)
                (stack.get(retitled.index + 1, StackView.ForceLoad) as CollectionsRoutePage).pageTitle = retitled.title;
            for (const pushed of change.push)
                stack.push("CollectionsRoutePage.qml", {
                    viewModel: root.viewModel,
                    routeKey: pushed.routeKey,
                    routeKind: pushed.routeKind,
                    pageTitle: pushed.pageTitle
                });
        }
    }
    // Keys and titles both: a space renamed by a refresh retitles its page.
    readonly property var pathKeys: root.viewModel.pathKeys
    readonly property var pathTitles: root.viewModel.pathTitles
    onPathKeysChanged: stack.sync()
    onPathTitlesChanged: stack.sync()

    LibraryConnectView {
        anchors.fill: parent
        visible: !root.connected
        shareModel: root.viewModel.shareModel
        onSignInRequested: root.viewModel.requestSignIn()
    }

    // "New Personal Album": Enter creates, Escape cancels.
    Dialog {
        id: createDialog
        objectName: "collections.createAlbumDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(360, parent ? parent.width - 32 : 360)
        modal: true
        focus: true
        title: "New Personal Album"
        closePolicy: Popup.CloseOnEscape

        readonly property bool presented: root.viewModel.showingCreateAlbum
        onPresentedChanged: presented ? open() : close()
        Component.onCompleted: if (presented) open()
        onOpened: nameField.forceActiveFocus()
        onClosed: if (presented) root.viewModel.cancelCreateAlbum()

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.spacing

            Label {
                objectName: "collections.createAlbumMessage"
                Layout.fillWidth: true
                visible: text.length > 0
                text: root.viewModel.createAlbumError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            TextField {
                id: nameField
                objectName: "collections.albumName"
                Layout.fillWidth: true
                placeholderText: "Album Name"
                text: root.viewModel.newAlbumName
                onTextEdited: root.viewModel.newAlbumName = text
                onAccepted: if (root.viewModel.canCreateAlbum) root.viewModel.createAlbum()
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "collections.createAlbumConfirm"
                text: "Create"
                enabled: root.viewModel.canCreateAlbum
                onClicked: root.viewModel.createAlbum()
            }
            Button {
                objectName: "collections.createAlbumCancel"
                text: "Cancel"
                onClicked: root.viewModel.cancelCreateAlbum()
            }
        }
    }

    // The Settings sheet while the model has one, made with it and gone before it.
    property LibrarySettingsView settingsSheet: null
    function syncSettings() {
        if (root.settingsSheet)
            root.settingsSheet.destroy();
        root.settingsSheet = root.viewModel.settings ? settingsComponent.createObject(root, {
            viewModel: root.viewModel.settings
        }) as LibrarySettingsView : null;
    }
    Component {
        id: settingsComponent
        LibrarySettingsView {}
    }
}
