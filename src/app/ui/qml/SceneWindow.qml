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
    property VessaPageModel workspace: null
    // What an intent that failed has to say; none: the window shows no such notice.
    property KestruneIntentNotice intentNotice: null
    // The album chooser the desktop's Open Album brings up; none: the window has no chooser.
    property KestruneAlbumChooserModel albumChooser: null

    width: 960
    height: 640
    minimumWidth: 480
    minimumHeight: 360
    title: "Kestrune"
    // Only the page in front hears its shortcuts.
    PageKeys.front: window.viewModel.frontPage

    Shortcut {
        sequence: "Ctrl+N"
        onActivated: window.viewModel.requestNewWindow()
    }

    // A failed intent's text, above everything else.
    IntentNoticeBar {
        id: intentNoticeBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: implicitHeight
        notice: window.intentNotice
    }

    // The archive tab's errors, across the top of the window: the sections, and the sharing
    // model's line, start below it.
    VessaErrorBanner {
        id: vessaErrorBanner
        anchors.top: intentNoticeBar.bottom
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
        anchors.topMargin: transferLayer.operationStatus && transferLayer.operationStatus.errorBannerVisible ? transferLayer.height + Theme.padding : 0

        SceneSection {
            objectName: "section.vessa"
            anchors.fill: parent
            selected: window.viewModel.selectedSection === SceneWindowModel.Vessa

            ViewModelLoader {
                objectName: "page.vessa"
                anchors.fill: parent
                view: "VessaHomeView.qml"
                viewModel: window.workspace
                // The page's Live Photo picker tells the window whether its Live Photo is on show.
                readonly property bool isChoosingLivePhotos: (item as VessaHomeView)?.isChoosingLivePhotos ?? false
                onIsChoosingLivePhotosChanged: window.viewModel.isChoosingLivePhotos = isChoosingLivePhotos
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
            selected: window.viewModel.selectedSection === SceneWindowModel.Photos

            // Rebuilt with fresh state whenever the library identity changes: the window makes a
            // new page model for each.
            Loader {
                id: photosPage
                objectName: "page.photos"
                anchors.fill: parent
                readonly property PhotosRootModel photosModel: window.viewModel.photosModel
                property string identity: window.viewModel.libraryIdentity
                function build() {
                    if (photosPage.photosModel)
                        photosPage.setSource("PhotosRootView.qml",
                                             {viewModel: photosPage.photosModel, mediaPreview: photosMediaPreview});
                    else
                        photosPage.sourceComponent = photosPlaceholder;
                }
                onPhotosModelChanged: build()
                onIdentityChanged: if (!photosPage.photosModel) { active = false; active = true }
                Component.onCompleted: build()
            }
            // The metadata sheet of the item whose menu asked for it, without a local file.
            Loader {
                objectName: "photos.metadataSheet"
                anchors.fill: parent
                active: photosPage.photosModel?.isShowingContextMetadata ?? false
                sourceComponent: photosMetadataSheet
            }
            // Qt 6.4's linter does not see this file's ids from inside the component; they are there.
            Component {
                id: photosMetadataSheet
                ZorvaneShareMetadataView {
                    item: photosPage.photosModel?.itemActions.metadataShareItem ?? ({}) // qmllint disable unqualified
                    shareViewModel: window.viewModel.shareModel // qmllint disable unqualified
                    // qmllint disable unqualified
                    onDismissed: if (photosPage.photosModel) photosPage.photosModel.isShowingContextMetadata = false
                    // qmllint enable unqualified
                }
            }
            // The viewer's preview of a grid item beside its menu, with a media loader of its own.
            Component {
                id: photosMediaPreview
                LibraryContextMediaPreview {
                    item: photosPage.photosModel?.itemActions.menuShareItem ?? ({}) // qmllint disable unqualified
                    shareViewModel: window.viewModel.shareModel // qmllint disable unqualified
                }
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
            selected: window.viewModel.selectedSection === SceneWindowModel.Collections

            // Rebuilt with fresh state whenever the library identity changes, as Photos is.
            Loader {
                id: collectionsPage
                objectName: "page.collections"
                anchors.fill: parent
                readonly property CollectionsRootModel collectionsModel: window.viewModel.collectionsModel
                property string identity: window.viewModel.libraryIdentity
                function build() {
                    if (collectionsPage.collectionsModel)
                        collectionsPage.setSource("CollectionsRootView.qml", {viewModel: collectionsPage.collectionsModel});
                    else
                        collectionsPage.sourceComponent = collectionsPlaceholder;
                }
                onCollectionsModelChanged: build()
                onIdentityChanged: if (!collectionsPage.collectionsModel) { active = false; active = true }
                Component.onCompleted: build()
            }
            // The same sheet for the album screens' "Metadata", for the item of the album whose
            // menu asked.
            Loader {
                objectName: "album.metadataSheet"
                anchors.fill: parent
                active: collectionsPage.collectionsModel?.showingMetadata ?? false
                sourceComponent: collectionsMetadataSheet
            }
            // Qt 6.4's linter does not see this file's ids from inside the component.
            Component {
                id: collectionsMetadataSheet
                ZorvaneShareMetadataView {
                    // qmllint disable unqualified
                    item: collectionsPage.collectionsModel?.metadataShareItem ?? ({})
                    shareViewModel: window.viewModel.shareModel
                    onDismissed: collectionsPage.collectionsModel?.dismissMetadata()
                    // qmllint enable unqualified
                }
            }
            Component {
                id: collectionsPlaceholder
                SectionPlaceholder {
                    title: "Collections"
                    detail: "Albums, people and places"
                }
            }
        }
    }

    // The sharing model's transfer progress, wait sign and error line, above every section and
    // the viewers: a favourite marked in a viewer waits for the server like any other request.
    ViewModelLoader {
        id: transferLayer
        objectName: "transferLayer"
        parent: window.contentItem.parent
        anchors.top: parent.top
        anchors.topMargin: window.contentItem.y + vessaErrorBanner.y + vessaErrorBanner.height
        anchors.left: parent.left
        anchors.right: parent.right
        z: 3
        readonly property ShareOperationStatus operationStatus: window.viewModel.operationStatus
        view: "TransferOverlay.qml"
        viewModel: operationStatus
    }

    // The full-screen viewers, over the sections and the section bar alike: the bar lies outside
    // the content item, in the item that holds both.
    ImmersiveLayer {
        objectName: "viewerLayer"
        parent: window.contentItem.parent
        anchors.fill: parent
        z: 2
        viewModel: window.viewModel.viewerLayer
    }
    // The metadata sheet of the item a viewer shows, with the files the layer holds for it.
    Loader {
        objectName: "viewerLayer.metadataSheet"
        parent: window.contentItem.parent
        anchors.fill: parent
        z: 2
        active: window.viewModel.viewerLayer.showingMetadata
        sourceComponent: viewerMetadataSheet
    }
    // Qt 6.4's linter does not see this file's ids from inside the component; they are there.
    Component {
        id: viewerMetadataSheet
        ZorvaneShareMetadataView {
            // qmllint disable unqualified
            item: window.viewModel.viewerLayer.metadataShareItem ?? ({})
            localURL: window.viewModel.viewerLayer.metadataLocalURL
            vessaPhotoURL: window.viewModel.viewerLayer.metadataVessaPhotoURL
            vessaVideoURL: window.viewModel.viewerLayer.metadataVessaVideoURL
            shareViewModel: window.viewModel.shareModel
            onDismissed: window.viewModel.viewerLayer.dismissMetadata()
            // qmllint enable unqualified
        }
    }

    // The sign-in sheet, over the whole window while it is presented. Escape is its Cancel.
    Popup {
        id: signInPopup
        objectName: "signInPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, window.width - 32)
        height: parent ? Theme.sheetHeight(640, parent.height) : 640
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape

        readonly property ZorvaneShareLoginSheetModel sheet: window.viewModel.signInSheet
        onSheetChanged: sheet ? open() : close()
        onClosed: if (sheet) sheet.cancelSignIn()

        ViewModelLoader {
            objectName: "signInSheetLoader"
            anchors.fill: parent
            view: "ZorvaneShareLoginSheet.qml"
            viewModel: signInPopup.sheet
        }
    }

    // Qt 6.4's linter does not see the window's id from inside the loader's component; it is there.
    Loader {
        objectName: "albumChooserLoader"
        active: window.albumChooser !== null
        sourceComponent: KestruneAlbumChooser {
            viewModel: window.albumChooser // qmllint disable unqualified
        }
    }

    footer: Pane {
        objectName: "sectionBar"
        // Out of the way while the viewer shows a Photos item.
        visible: !(window.viewModel.photosModel && window.viewModel.photosModel.viewerPresenting)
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
                    symbol: "livephoto.svg"
                    selected: window.viewModel.selectedSection === SceneWindowModel.Vessa
                    onClicked: window.viewModel.selectSection(SceneWindowModel.Vessa)
                }
                SectionButton {
                    objectName: "sectionButton.photos"
                    text: "Photos"
                    symbol: "photo.on.rectangle.svg"
                    selected: window.viewModel.selectedSection === SceneWindowModel.Photos
                    onClicked: window.viewModel.selectSection(SceneWindowModel.Photos)
                }
                SectionButton {
                    objectName: "sectionButton.collections"
                    text: "Collections"
                    symbol: "rectangle.stack.svg"
                    selected: window.viewModel.selectedSection === SceneWindowModel.Collections
                    onClicked: window.viewModel.selectSection(SceneWindowModel.Collections)
                }
            }
        }
    }
}
