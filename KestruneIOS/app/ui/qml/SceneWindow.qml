import QtQuick
import Kestrune.Ui
import QtQuick.Controls
import QtQuick.Layouts

// One window (scene): the three sections stacked, with the section bar at the bottom. The section
// shown is always the restoration's; the bar only asks the model to change it.
ApplicationWindow {
    id: window

    required property SceneWindowModel viewModel
    // The window's archive workspace; until one is given the Vessa section shows its placeholder.
    property IOSProbeViewModel workspace: null

    width: 960
    height: 640
    minimumWidth: 480
    minimumHeight: 360
    title: "Kestrune"

    Shortcut {
        sequence: "Ctrl+N"
        onActivated: window.viewModel.requestNewWindow()
    }

    // The archive tab's errors, across the top of the window: the sections, and the sharing
    // model's line, start below it.
    IOSVessaErrorBanner {
        id: vessaErrorBanner
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: implicitHeight
        viewModel: window.workspace
    }

    Item {
        objectName: "sections"
        anchors.top: vessaErrorBanner.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // An error line pushes the sections down rather than covering their headers.
        anchors.topMargin: transferLayer.shareModel && transferLayer.shareModel.errorBannerVisible ? transferLayer.height + 12 : 0

        SceneSection {
            objectName: "section.vessa"
            anchors.fill: parent
            selected: window.viewModel.selectedSection === "vessa"

            // Built for the workspace it is given, and again when it is given another.
            Loader {
                id: vessaPage
                objectName: "page.vessa"
                anchors.fill: parent
                readonly property IOSProbeViewModel workspace: window.workspace
                function build() {
                    vessaPage.setSource(vessaPage.workspace ? "IOSVessaHomeView.qml" : "", {viewModel: vessaPage.workspace});
                }
                onWorkspaceChanged: build()
                Component.onCompleted: build()
            }
            SectionPlaceholder {
                anchors.fill: parent
                visible: window.workspace === null
                title: "Vessa"
                detail: window.viewModel.vessaDetail
            }
        }
        SceneSection {
            objectName: "section.photos"
            anchors.fill: parent
            selected: window.viewModel.selectedSection === "photos"

            // Rebuilt with fresh state whenever the library identity changes: the window makes a
            // new page model for each.
            Loader {
                id: photosPage
                objectName: "page.photos"
                anchors.fill: parent
                readonly property IOSPhotosRootModel photosModel: window.viewModel.photosModel
                property string identity: window.viewModel.libraryIdentity
                function build() {
                    if (photosPage.photosModel)
                        photosPage.setSource("IOSPhotosRootView.qml", {viewModel: photosPage.photosModel});
                    else
                        photosPage.sourceComponent = photosPlaceholder;
                }
                onPhotosModelChanged: build()
                onIdentityChanged: if (!photosPage.photosModel) { active = false; active = true }
                Component.onCompleted: build()
            }
            Component {
                id: photosPlaceholder
                SectionPlaceholder {
                    title: "Photos"
                    detail: "Your Zorvane Share library"
                }
            }
        }
        SceneSection {
            objectName: "section.collections"
            anchors.fill: parent
            selected: window.viewModel.selectedSection === "collections"

            Loader {
                objectName: "page.collections"
                anchors.fill: parent
                property string identity: window.viewModel.libraryIdentity
                onIdentityChanged: { active = false; active = true }
                sourceComponent: SectionPlaceholder {
                    title: "Collections"
                    detail: "Albums, people and places"
                }
            }
        }
    }

    // The sharing model's transfer progress and error line, above every section.
    Loader {
        id: transferLayer
        objectName: "transferLayer"
        anchors.top: vessaErrorBanner.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        z: 1
        readonly property IOSShareViewModel shareModel: window.viewModel.shareModel
        function build() {
            transferLayer.setSource(transferLayer.shareModel ? "TransferOverlay.qml" : "", {viewModel: transferLayer.shareModel});
        }
        onShareModelChanged: build()
        Component.onCompleted: build()
    }

    // The sign-in sheet, over the whole window while it is presented. Escape is its Cancel.
    Popup {
        id: signInPopup
        objectName: "signInPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, window.width - 32)
        height: Math.min(640, window.height - 32)
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape

        readonly property ZorvaneShareLoginSheetModel sheet: window.viewModel.signInSheet
        onSheetChanged: {
            sheetLoader.setSource(sheet ? "ZorvaneShareLoginSheet.qml" : "", {viewModel: sheet});
            sheet ? open() : close();
        }
        onClosed: if (sheet) sheet.cancelSignIn()

        Loader {
            id: sheetLoader
            objectName: "signInSheetLoader"
            anchors.fill: parent
        }
    }

    footer: Pane {
        objectName: "sectionBar"
        padding: 0
        implicitHeight: 53

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: window.palette.mid
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                spacing: 0

                SectionButton {
                    objectName: "sectionButton.vessa"
                    text: "Vessa"
                    selected: window.viewModel.selectedSection === "vessa"
                    onClicked: window.viewModel.selectSection("vessa")
                }
                SectionButton {
                    objectName: "sectionButton.photos"
                    text: "Photos"
                    selected: window.viewModel.selectedSection === "photos"
                    onClicked: window.viewModel.selectSection("photos")
                }
                SectionButton {
                    objectName: "sectionButton.collections"
                    text: "Collections"
                    selected: window.viewModel.selectedSection === "collections"
                    onClicked: window.viewModel.selectSection("collections")
                }
            }
        }
    }
}
