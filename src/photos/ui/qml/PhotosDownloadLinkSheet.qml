import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrune.Ui

// The anonymous link just made, to hand on. The link comes from the server: it is offered for
// copying, never opened here.
Dialog {
    id: sheet

    // The link; the sheet is shown while there is one.
    required property string url

    signal copyRequested()
    signal dismissed()

    objectName: "linkSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 32 : 440)
    // Inside a low window, where its content scrolls between the title and Close.
    height: parent ? Theme.sheetHeight(implicitHeight, parent.height) : implicitHeight
    modal: true
    focus: true
    title: "Share"
    standardButtons: Dialog.Close
    closePolicy: Popup.CloseOnEscape
    padding: 28

    readonly property bool presented: url.length > 0
    onPresentedChanged: presented ? open() : close()
    onClosed: if (presented) dismissed()
    Component.onCompleted: if (presented) open()

    ScrollView {
        id: scroller
        objectName: "linkSheet.scroller"
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth
            spacing: Theme.sheetSpacing

            // The filled link circle.
            Rectangle {
                objectName: "linkSheet.symbol"
                // Qt 6.4's linter knows no alignment type.
                Layout.alignment: Qt.AlignHCenter // qmllint disable type property
                Layout.preferredWidth: 54
                Layout.preferredHeight: 54
                radius: 27
                color: Theme.accent

                IconImage {
                    anchors.centerIn: parent
                    width: 34
                    height: 34
                    source: "link.svg"
                    color: Theme.mediaForeground
                }
            }
            Label {
                objectName: "linkSheet.title"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Anonymous Link Created"
                font.pixelSize: Theme.sheetTitleSize
                font.bold: true
            }
            Label {
                objectName: "linkSheet.detail"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Expires in 7 days. Anyone with the link can download only the selected original media."
                wrapMode: Text.Wrap
                color: Theme.secondary
            }
            Label {
                objectName: "linkSheet.url"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: sheet.url
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: Theme.detailSize
            }
            Button {
                id: shareLink
                objectName: "linkSheet.shareLink"
                // Qt 6.4's linter knows no alignment type.
                Layout.alignment: Qt.AlignHCenter // qmllint disable type property
                text: "Share Link"
                icon.source: "square.and.arrow.up.svg"
                highlighted: true
                onClicked: shareMenu.popup(shareLink, 0, shareLink.height)

                Menu {
                    id: shareMenu
                    objectName: "linkSheet.shareMenu"

                    MenuItem {
                        objectName: "linkSheet.copyLink"
                        text: "Copy Link"
                        icon.source: "doc.on.doc.svg"
                        onTriggered: sheet.copyRequested()
                    }
                }
            }
        }
    }
}
