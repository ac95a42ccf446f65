import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The album chooser: a search field over the albums found. It opens and closes with its view
// model; Enter or a double click opens the album, Escape and Cancel close it.
Dialog {
    id: chooser

    required property KestruneAlbumChooserModel viewModel

    objectName: "albumChooser"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 32 : 440)
    height: parent ? Theme.sheetHeight(520, parent.height) : 520
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    readonly property bool presented: viewModel.presented
    onPresentedChanged: presented ? open() : close()
    onOpened: searchField.forceActiveFocus()
    onClosed: viewModel.cancel()
    Component.onCompleted: if (presented) open()

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.smallSpacing
            anchors.rightMargin: Theme.smallSpacing

            ToolButton {
                objectName: "albumChooser.cancel"
                text: "Cancel"
                onClicked: chooser.viewModel.cancel()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Open Album"
                font.bold: true
            }
            BusyIndicator {
                objectName: "albumChooser.busy"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                running: chooser.viewModel.busy
                visible: running
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TextField {
            id: searchField
            objectName: "albumChooser.search"
            Layout.fillWidth: true
            Layout.margins: Theme.spacing
            placeholderText: "Search albums"
            text: chooser.viewModel.searchText
            onTextEdited: chooser.viewModel.searchText = text
            Keys.onReturnPressed: chooser.viewModel.chooseCurrent()
            Keys.onEnterPressed: chooser.viewModel.chooseCurrent()
            Keys.onUpPressed: chooser.viewModel.moveCurrent(-1)
            Keys.onDownPressed: chooser.viewModel.moveCurrent(1)
        }

        Label {
            objectName: "albumChooser.error"
            Layout.fillWidth: true
            Layout.margins: Theme.padding
            visible: text !== ""
            // The server's or keyring's own words: never markup.
            textFormat: Text.PlainText
            text: chooser.viewModel.errorText
            color: Theme.error
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "albumChooser.empty"
            Layout.fillWidth: true
            Layout.margins: Theme.padding
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            text: chooser.viewModel.emptyText
            textFormat: Text.PlainText
            color: Theme.secondary
        }

        // Qt 6.4's linter does not see the chooser's id from inside the list's delegate; it is there.
        ListView {
            objectName: "albumChooser.list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: chooser.viewModel
            currentIndex: chooser.viewModel.currentIndex
            highlightMoveDuration: 0

            delegate: ItemDelegate {
                id: row

                required property int index
                required property string name
                required property string kind

                objectName: "albumChooser.row." + index
                width: ListView.view.width
                highlighted: ListView.isCurrentItem
                onClicked: chooser.viewModel.currentIndex = row.index // qmllint disable unqualified
                onDoubleClicked: chooser.viewModel.choose(row.index) // qmllint disable unqualified

                contentItem: ColumnLayout {
                    spacing: Theme.tightSpacing

                    Label {
                        Layout.fillWidth: true
                        // A name the server chose: never markup.
                        textFormat: Text.PlainText
                        text: row.name
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: row.kind
                        font.pixelSize: Theme.smallSize
                        color: Theme.secondary
                    }
                }
            }
        }
    }
}
