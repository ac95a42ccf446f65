import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The archive tab: a header, the three cards through which the user picks what to archive or
// restore, the selected Live Photo with its verified archive, and the task sheet while the view
// model holds a task; its last error shows in the window's banner (VessaErrorBanner).
// Everything shown comes from the view model and the controller beside it; the view keeps no task
// state.
Pane {
    id: home

    required property VessaPageModel viewModel
    // Whether its Live Photo picker is open: the window shows no current Live Photo meanwhile.
    readonly property bool isChoosingLivePhotos: controller.livePhotoPicker !== null && controller.livePhotoPicker.presented

    objectName: "vessaHome"
    padding: 0
    implicitWidth: 760
    implicitHeight: column.implicitHeight + 2 * column.y

    // A button of a card: the buttons of one row share its width equally, and none answers while
    // the view model is busy.
    component CardButton: Button {
        required property VessaPageModel viewModel

        Layout.fillWidth: true
        Layout.preferredWidth: 1
        enabled: !viewModel.isBusy
    }

    VessaHomeController {
        id: controller
        viewModel: home.viewModel
        onImporterRequested: chooser.open()
    }

    // Files dropped on the tab are opened like files handed over from outside.
    DropArea {
        objectName: "vessaHome.dropArea"
        anchors.fill: parent
        onEntered: drag => drag.accepted = controller.acceptsDrop(drag.urls, false)
        onDropped: drop => {
            if (controller.drop(drop.urls, false))
                drop.accept(Qt.CopyAction);
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 2 * column.y

        ColumnLayout {
            id: column
            x: Math.max(16, (scroll.availableWidth - width) / 2)
            y: 20
            width: Math.min(720, scroll.availableWidth - 32)
            spacing: Theme.wideSpacing

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.smallSpacing

                Label {
                    objectName: "vessaHome.summary"
                    Layout.fillWidth: true
                    text: "Lossless Live Photo ↔ .vessa. Original photo and video bytes are archived without re-encoding."
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.detailSize
                    color: home.palette.placeholderText
                }
                Label {
                    objectName: "vessaHome.versionLine"
                    Layout.fillWidth: true
                    text: home.viewModel.versionLine
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: Theme.tinySize
                    color: home.palette.placeholderText
                }
            }

            VessaFeatureCard {
                objectName: "vessaHome.livePhotoCard"
                Layout.fillWidth: true
                title: "Photos Live → .vessa"
                symbol: "vessa-livephoto.svg"
                message: "Pick one or more Live Photos and pack each into a verified .vessa."

                CardButton {
                    objectName: "vessaHome.chooseFromPhotos"
                    viewModel: home.viewModel
                    text: "Choose from Photos"
                    icon.source: "vessa-photos.svg"
                    highlighted: true
                    onClicked: controller.chooseFromPhotos()
                }

                footer: [
                    Label {
                        objectName: "vessaHome.livePhotoOutput"
                        Layout.fillWidth: true
                        text: controller.outputLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.smallSize
                        color: home.palette.placeholderText
                    },
                    RowLayout {
                        objectName: "vessaHome.selectedLivePhoto"
                        Layout.fillWidth: true
                        visible: home.viewModel.hasSelectedAsset
                        spacing: Theme.largeSpacing

                        // The preview, filled into a square with rounded corners: a frame in the
                        // card's colour covers what lies outside the corners' arcs.
                        Item {
                            objectName: "kestrune.currentLivePhoto"
                            Layout.preferredWidth: 72
                            Layout.preferredHeight: 72
                            visible: home.viewModel.selectedAssetPreview !== ""
                            Accessible.role: Accessible.Graphic
                            Accessible.name: objectName
                            Accessible.description: home.viewModel.selectedAssetName

                            Image {
                                anchors.fill: parent
                                source: home.viewModel.selectedAssetPreview
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                smooth: true
                                mipmap: true
                            }
                            // Its inner edge is the rounded square (radius 10); it is wide
                            // enough that its outer arcs still cover the image's corners.
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: -6
                                radius: 16
                                color: "transparent"
                                border.width: 6
                                border.color: home.palette.base
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Theme.smallSpacing

                            Label {
                                objectName: "vessaHome.selectedLivePhotoName"
                                Layout.fillWidth: true
                                text: home.viewModel.selectedAssetName
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.emphasisSize
                                font.weight: Font.DemiBold
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                            }
                            Button {
                                id: shareLink
                                // The archive's file name, as assistive technology reads it.
                                readonly property string accessibleValue: home.viewModel.archiveFileName

                                objectName: "kestrune.verifiedArchive"
                                visible: home.viewModel.archiveFileName !== ""
                                text: "Save a Copy / Share"
                                icon.source: "vessa-share.svg"
                                flat: true
                                font.pixelSize: Theme.emphasisSize
                                leftPadding: 0
                                Accessible.name: objectName
                                Accessible.description: shareLink.accessibleValue
                                onClicked: controller.shareArchive()
                            }
                        }
                    }
                ]
            }

            VessaFeatureCard {
                objectName: "vessaHome.restoreCard"
                Layout.fillWidth: true
                title: "Folder .vessa → Photos"
                symbol: "vessa-import.svg"
                message: "Import every .vessa in a folder (or the files you pick) into Photos as Live Photos, then check each photo and video against the archive's SHA-256."

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacing

                    CardButton {
                        objectName: "vessaHome.chooseFolder"
                        viewModel: home.viewModel
                        text: "Choose Folder"
                        icon.source: "vessa-folder.svg"
                        highlighted: true
                        onClicked: controller.openImporter(VessaHomeController.Importer.VessaFolder)
                    }
                    CardButton {
                        objectName: "vessaHome.chooseVessaFiles"
                        viewModel: home.viewModel
                        text: "Choose .vessa Files"
                        icon.source: "vessa-documents.svg"
                        onClicked: controller.openImporter(VessaHomeController.Importer.VessaFiles)
                    }
                }

                footer: Label {
                    objectName: "vessaHome.photosAccessFooter"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: controller.photosAccessFooter
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.smallSize
                    color: home.palette.placeholderText
                }
            }

            VessaFeatureCard {
                id: pairCard
                objectName: "vessaHome.pairCard"
                Layout.fillWidth: true
                title: "Photo + Video → .vessa"
                symbol: "vessa-pair.svg"
                message: "Pick one image and one video, many of them, or a folder. Pairs are listed for confirmation before anything is packed."

                RowLayout {
                    objectName: "vessaHome.pairingMode"
                    Layout.fillWidth: true
                    spacing: 0
                    enabled: !home.viewModel.isBusy
                    Accessible.role: Accessible.Grouping
                    Accessible.name: "Pairing mode"

                    Button {
                        objectName: "vessaHome.pairingMode.metadata"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: "Metadata"
                        checked: home.viewModel.pairingMode === VessaPageModel.PairingMode.Metadata
                        Accessible.role: Accessible.RadioButton
                        onClicked: home.viewModel.pairingMode = VessaPageModel.PairingMode.Metadata
                    }
                    Button {
                        objectName: "vessaHome.pairingMode.filename"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: "Filename only"
                        checked: home.viewModel.pairingMode === VessaPageModel.PairingMode.Filename
                        Accessible.role: Accessible.RadioButton
                        onClicked: home.viewModel.pairingMode = VessaPageModel.PairingMode.Filename
                    }
                }
                Label {
                    objectName: "vessaHome.pairingCaption"
                    Layout.fillWidth: true
                    text: controller.pairingCaption
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.smallSize
                    color: home.palette.placeholderText
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacing

                    CardButton {
                        objectName: "vessaHome.pairPhotos"
                        viewModel: home.viewModel
                        text: "Photos"
                        icon.source: "vessa-photos.svg"
                        highlighted: true
                        onClicked: controller.choosePairFromPhotos()
                    }
                    CardButton {
                        objectName: "vessaHome.pairFiles"
                        viewModel: home.viewModel
                        text: "Files"
                        icon.source: "vessa-documents.svg"
                        onClicked: controller.openImporter(VessaHomeController.Importer.PairFiles)
                    }
                    CardButton {
                        objectName: "vessaHome.pairFolder"
                        viewModel: home.viewModel
                        text: "Folder"
                        icon.source: "vessa-folder.svg"
                        onClicked: controller.openImporter(VessaHomeController.Importer.PairFolder)
                    }
                }

                footer: Label {
                    objectName: "vessaHome.pairOutput"
                    Layout.fillWidth: true
                    text: controller.outputLine
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.smallSize
                    color: home.palette.placeholderText
                }

                // Folders dropped here are all scanned for pairs; anything else goes to the tab.
                DropArea {
                    objectName: "vessaHome.pairDropArea"
                    parent: pairCard
                    anchors.fill: parent
                    onEntered: drag => drag.accepted = controller.acceptsDrop(drag.urls, true)
                    onDropped: drop => {
                        if (controller.drop(drop.urls, true))
                            drop.accept(Qt.CopyAction);
                    }
                }
            }
        }
    }

    FileChooser {
        id: chooser
        objectName: "vessaHome.chooser"
        name: controller.importerPurpose
        parentWindow: home.Window.window
        title: controller.importerTitle
        choosesFolders: controller.importerChoosesFolder
        multipleSelection: controller.importerAllowsMultipleSelection
        nameFilters: controller.importerNameFilters
        onAccepted: urls => controller.finishImporter(urls)
    }

    VessaTaskSheet {
        viewModel: home.viewModel
        onShareAllRequested: controller.shareLastOutputs()
    }

    LibraryPickerDialog {
        objectName: "vessaHome.livePhotoPicker"
        viewModel: controller.livePhotoPicker
    }

    LibraryPickerDialog {
        objectName: "vessaHome.pairPicker"
        viewModel: controller.pairPicker
    }

    ActivitySheet {
        viewModel: controller.activitySheet
    }
}
