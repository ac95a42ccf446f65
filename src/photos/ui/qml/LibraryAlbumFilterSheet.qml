import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The albums the Photos grid is limited to. It opens and closes with its view model's
// presentation; Apply hands the choice on, Cancel and Escape drop it.
Dialog {
    id: sheet

    required property LibraryAlbumFilterSheetModel viewModel

    objectName: "albumFilterSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 32 : 440)
    height: parent ? Theme.sheetHeight(560, parent.height) : 560
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    // Follows the view model: closing by Escape breaks no binding this way.
    readonly property bool presented: viewModel.presented
    onPresentedChanged: presented ? open() : close()
    onClosed: viewModel.cancel()
    Component.onCompleted: if (presented) open()

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.smallSpacing
            anchors.rightMargin: Theme.smallSpacing

            ToolButton {
                objectName: "albumFilterSheet.cancel"
                text: "Cancel"
                onClicked: sheet.viewModel.cancel()
            }
            Label {
                objectName: "albumFilterSheet.title"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Show Albums"
                font.bold: true
            }
            ToolButton {
                objectName: "albumFilterSheet.apply"
                text: "Apply"
                font.bold: true
                onClicked: sheet.viewModel.apply()
            }
        }
    }

    // Qt 6.4's linter does not see the sheet's id from inside the list's components; it is there.
    ListView {
        objectName: "albumFilterSheet.list"
        anchors.fill: parent
        clip: true
        model: sheet.viewModel

        header: Column {
            width: ListView.view.width
            bottomPadding: Theme.spacing

            LibraryAlbumFilterRow {
                objectName: "albumFilterSheet.allPhotos"
                width: parent.width
                title: "All Photos"
                chosen: sheet.viewModel.allPhotosChecked // qmllint disable unqualified
                onClicked: sheet.viewModel.chooseAllPhotos() // qmllint disable unqualified
            }
            Label {
                objectName: "albumFilterSheet.footer"
                width: parent.width
                leftPadding: Theme.padding
                rightPadding: Theme.padding
                topPadding: Theme.smallSpacing
                text: "Photos shows only media from the albums you select."
                wrapMode: Text.Wrap
                font.pixelSize: Theme.smallSize
                color: Theme.secondary
            }
        }

        section.property: "section"
        section.delegate: Label {
            required property string section

            objectName: "albumFilterSheet.section." + section
            width: ListView.view.width
            leftPadding: Theme.padding
            topPadding: Theme.padding
            bottomPadding: Theme.smallSpacing
            text: section
            textFormat: Text.PlainText
            font.pixelSize: Theme.smallSize
            font.bold: true
            color: Theme.secondary
        }

        delegate: LibraryAlbumFilterRow {
            required property int index
            required property string token

            objectName: "albumFilterSheet.row." + token
            width: ListView.view.width
            onClicked: sheet.viewModel.toggle(index) // qmllint disable unqualified
        }
    }
}
