import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrune.Ui

// Where an upload from the photo library lands: a modal sheet of half the window's height (more
// when its content needs it, up to the whole height, and then it scrolls) with the destination, a
// list of the others that opens under it, and "Choose Photos". It opens and closes with its view
// model; Cancel and Escape keep the destination.
Popup {
    id: sheet

    required property PhotosUploadModel viewModel

    objectName: "uploadSheet"
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    width: Math.min(520, parent ? parent.width : 520)
    height: parent ? Math.min(parent.height, Math.max(parent.height / 2, content.implicitHeight + topPadding + bottomPadding)) : 320
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape

    readonly property bool presented: viewModel.sheetPresented
    onPresentedChanged: presented ? open() : close()
    onClosed: if (presented) viewModel.cancel()
    Component.onCompleted: if (presented) open()

    Flickable {
        id: scroller
        objectName: "uploadSheet.scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
    }
    // The sheet's content, scrolled by the flickable when the window is too low for it.
    ColumnLayout {
        id: content
        parent: scroller.contentItem
        width: scroller.width
        height: Math.max(scroller.height, implicitHeight)
        spacing: Theme.sheetSpacing

        RowLayout {
            Layout.fillWidth: true

            Button {
                objectName: "uploadSheet.cancel"
                text: "Cancel"
                flat: true
                onClicked: sheet.viewModel.cancel()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Add"
                font.bold: true
            }
            // Balances Cancel, so the title sits in the middle.
            Item {
                Layout.preferredWidth: 64
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.compactSpacing

            Label {
                text: "Upload Photos"
                font.pixelSize: Theme.sheetTitleSize
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: "Original photos, videos, and Live Photos will be imported to Zorvane Share."
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.bodySize
                color: Theme.secondary
            }
        }

        // The destination, and under it the list of destinations while it is open.
        Rectangle {
            objectName: "uploadSheet.destinations"
            Layout.fillWidth: true
            // Gives up the list's height, which then scrolls, before the button leaves the sheet.
            Layout.fillHeight: true
            Layout.preferredHeight: group.implicitHeight + 28
            Layout.maximumHeight: group.implicitHeight + 28
            radius: 18
            color: Theme.tertiaryFill

            ColumnLayout {
                id: group
                anchors.fill: parent
                anchors.margins: 14
                spacing: 0

                ItemDelegate {
                    objectName: "uploadSheet.destination"
                    Layout.fillWidth: true
                    padding: 0
                    background: null
                    Accessible.name: sheet.viewModel.destinationTitle
                    onClicked: sheet.viewModel.toggleExpanded()

                    contentItem: RowLayout {
                        spacing: Theme.largeSpacing

                        IconImage {
                            Layout.preferredWidth: 26
                            Layout.preferredHeight: 26
                            source: sheet.viewModel.destinationIcon
                            color: Theme.accent
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Theme.tightSpacing

                            Label {
                                text: "Album"
                                font.pixelSize: Theme.smallSize
                                color: Theme.secondary
                            }
                            Label {
                                objectName: "uploadSheet.destinationTitle"
                                Layout.fillWidth: true
                                text: sheet.viewModel.destinationTitle
                                textFormat: Text.PlainText
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                        }
                        Label {
                            text: sheet.viewModel.expanded ? "⌃" : "⌄"
                            color: Theme.secondary
                        }
                    }
                }

                ListView {
                    id: list
                    objectName: "uploadSheet.list"
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spacing
                    Layout.fillHeight: true
                    Layout.preferredHeight: Math.min(contentHeight, 190)
                    Layout.maximumHeight: Layout.preferredHeight
                    visible: sheet.viewModel.expanded
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: sheet.viewModel.targets
                    ScrollBar.vertical: ScrollBar {}

                    // Qt 6.4's linter does not see the sheet's id from inside the delegate; it is there.
                    delegate: ItemDelegate {
                        id: row

                        required property int index
                        required property string targetID
                        required property string title
                        required property string symbol
                        required property bool chosen
                        required property bool last

                        objectName: "uploadSheet.row." + targetID
                        width: ListView.view.width
                        topPadding: 11
                        bottomPadding: 11
                        leftPadding: 0
                        rightPadding: 0
                        background: null
                        Accessible.name: title
                        Accessible.checked: chosen
                        onClicked: sheet.viewModel.chooseTarget(index) // qmllint disable unqualified

                        contentItem: RowLayout {
                            spacing: Theme.largeSpacing

                            IconImage {
                                Layout.preferredWidth: 22
                                Layout.preferredHeight: 22
                                source: row.symbol
                                color: Theme.accent
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            Image {
                                objectName: "uploadSheet.row." + row.targetID + ".checkmark"
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                                visible: row.chosen
                                source: "checkmark.circle.fill.svg"
                            }
                        }
                        Rectangle {
                            anchors.left: parent.left
                            anchors.leftMargin: 22 + Theme.largeSpacing
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 1
                            visible: !row.last
                            color: Theme.tertiaryFill
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
            Layout.preferredHeight: 0
        }

        Button {
            id: continueButton
            objectName: "uploadSheet.continue"
            Layout.fillWidth: true
            highlighted: true
            enabled: sheet.viewModel.canContinue
            implicitHeight: 44
            text: sheet.viewModel.continueText
            contentItem: PlainControlLabel { control: continueButton }
            font.weight: Font.DemiBold
            onClicked: sheet.viewModel.continueToPicker()

            BusyIndicator {
                objectName: "uploadSheet.preparing"
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: 24
                height: 24
                running: sheet.viewModel.preparingPicker
                visible: running
            }
        }
    }
}
