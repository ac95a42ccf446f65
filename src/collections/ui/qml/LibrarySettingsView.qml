import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The library's Settings sheet: a modal popup with a stack of its own, so that Passkeys opens
// inside it and Back returns. Done or Escape closes it.
Popup {
    id: sheet

    required property LibrarySettingsModel viewModel

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 32 : 480)
    height: parent ? Theme.sheetHeight(640, parent.height) : 640
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // The window behind, the section bar included, reads as behind the sheet, not beside it.
    Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    Component.onCompleted: open()
    onClosed: sheet.viewModel.close()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            Layout.fillWidth: true

            RowLayout {
                anchors.fill: parent
                spacing: Theme.spacing

                ToolButton {
                    objectName: "settings.back"
                    text: "Back"
                    visible: stack.depth > 1
                    onClicked: stack.pop()
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: stack.depth > 1 ? 0 : Theme.padding
                    text: "Settings"
                    visible: stack.depth === 1
                    font.bold: true
                    font.pixelSize: Theme.titleSize
                }
                Item {
                    Layout.fillWidth: true
                    visible: stack.depth > 1
                }
                ToolButton {
                    objectName: "settings.done"
                    text: "Done"
                    font.bold: true
                    onClicked: sheet.close()
                }
            }
        }
        StackView {
            id: stack
            objectName: "settings.stack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            initialItem: form
        }
    }

    Component {
        id: passkeysPage
        ZorvanePasskeyManagementView {}
    }

    // Qt 6.4's linter cannot see the file's ids from inside an inline component; they are there.
    // qmllint disable unqualified
    Component {
        id: form

        ScrollView {
            id: scroller
            objectName: "settings.form"
            contentWidth: availableWidth

            ColumnLayout {
                width: scroller.availableWidth
                spacing: Theme.spacing

                Item {
                    implicitHeight: Theme.spacing
                }
                Label {
                    Layout.leftMargin: Theme.padding
                    text: "Account"
                    font.bold: true
                    opacity: 0.7
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.padding
                    Layout.rightMargin: Theme.padding
                    spacing: 0

                    ItemDelegate {
                        objectName: "settings.passkeys"
                        Layout.fillWidth: true
                        text: "Passkeys"
                        icon.source: "key.fill.svg"
                        enabled: sheet.viewModel.connected
                        onClicked: stack.push(passkeysPage, {
                            viewModel: sheet.viewModel.makePasskeyModel()
                        })
                    }
                    ItemDelegate {
                        id: signOut
                        objectName: "settings.signOut"
                        Layout.fillWidth: true
                        enabled: sheet.viewModel.connected
                        onClicked: sheet.viewModel.signOut()
                        contentItem: Label {
                            text: "Sign Out"
                            color: Theme.error
                            opacity: signOut.enabled ? 1 : 0.4
                        }
                    }
                }
                CacheSettingsSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.padding
                    Layout.rightMargin: Theme.padding
                    viewModel: sheet.viewModel.cacheSection
                }

                // The people rows need the library's preferences.
                Label {
                    objectName: "settings.unavailable"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.padding
                    Layout.rightMargin: Theme.padding
                    visible: !sheet.viewModel.hasPreferences
                    text: "Library settings could not be loaded. You can still sign out."
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.leftMargin: Theme.padding
                    Layout.topMargin: Theme.spacing
                    visible: sheet.viewModel.hasPreferences
                    text: "People Recognition"
                    font.bold: true
                    opacity: 0.7
                }
                ColumnLayout {
                    objectName: "settings.people"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.padding
                    Layout.rightMargin: Theme.padding
                    visible: sheet.viewModel.hasPreferences
                    spacing: Theme.spacing

                    // The model decides: turning it on may first ask how.
                    Switch {
                        objectName: "settings.peopleToggle"
                        Layout.fillWidth: true
                        text: "People Recognition"
                        checkable: false
                        checked: sheet.viewModel.peopleEnabled
                        onClicked: sheet.viewModel.setPeopleEnabled(!sheet.viewModel.peopleEnabled)
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        visible: sheet.viewModel.peopleEnabled

                        Label {
                            Layout.fillWidth: true
                            text: "Processing"
                        }
                        Label {
                            objectName: "settings.processing"
                            text: sheet.viewModel.processingText
                            textFormat: Text.PlainText
                            color: Theme.secondary
                        }
                    }
                    Button {
                        objectName: "settings.indexNow"
                        visible: sheet.viewModel.offersIndexNow
                        text: "Index Now"
                        onClicked: sheet.viewModel.indexNow()
                    }
                    Label {
                        objectName: "settings.localNote"
                        Layout.fillWidth: true
                        visible: sheet.viewModel.showsLocalNote
                        text: "On-device identity clustering is not enabled in this increment. Switch to Cloud to index people now."
                        font.pixelSize: Theme.detailSize
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "settings.peopleError"
                        Layout.fillWidth: true
                        visible: sheet.viewModel.hasPeopleError
                        text: sheet.viewModel.peopleError
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.detailSize
                        color: Theme.error
                        wrapMode: Text.Wrap
                    }
                }
                Label {
                    Layout.leftMargin: Theme.padding
                    Layout.topMargin: Theme.spacing
                    visible: sheet.viewModel.hasPreferences
                    text: "Privacy"
                    font.bold: true
                    opacity: 0.7
                }
                Label {
                    objectName: "settings.privacy"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.padding
                    Layout.rightMargin: Theme.padding
                    Layout.bottomMargin: Theme.padding
                    visible: sheet.viewModel.hasPreferences
                    text: "Cloud processing runs on your Zorvane Share server. Originals remain immutable: the indexer reads existing previews when possible, otherwise reads the exact original or verified Vessa still without modifying it; videos are sampled at several moments."
                    font.pixelSize: Theme.detailSize
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // qmllint enable unqualified

    // "Process People": how to find people, asked when turning recognition on without a mode.
    Dialog {
        id: choice
        objectName: "settings.processPeople"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, parent ? parent.width - 32 : 420)
        // Inside a low window, where its text and choices scroll under the title.
        height: parent ? Theme.sheetHeight(implicitHeight, parent.height) : implicitHeight
        modal: true
        focus: true
        title: "Process People"
        closePolicy: Popup.CloseOnEscape

        readonly property bool presented: sheet.viewModel.askingMode
        onPresentedChanged: presented ? open() : close()
        onClosed: if (presented) sheet.viewModel.cancelChoice()

        ScrollView {
            id: choiceScroller
            objectName: "settings.processPeople.scroller"
            anchors.fill: parent
            contentWidth: availableWidth

            ColumnLayout {
                width: choiceScroller.availableWidth
                spacing: Theme.spacing

                Label {
                    Layout.fillWidth: true
                    text: "Cloud uses YuNet + SFace on your own Zorvane Share server. On-device identity clustering needs a separate local index and is deliberately not faked in this build."
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "settings.chooseCloud"
                    Layout.fillWidth: true
                    text: "Cloud — This Server"
                    onClicked: sheet.viewModel.chooseCloud()
                }
                Button {
                    objectName: "settings.chooseLocal"
                    Layout.fillWidth: true
                    text: "On This Computer — Not Available Yet"
                    enabled: false
                }
                Button {
                    objectName: "settings.chooseCancel"
                    Layout.fillWidth: true
                    text: "Cancel"
                    onClicked: sheet.viewModel.cancelChoice()
                }
            }
        }
    }
}
