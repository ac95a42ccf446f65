import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The account's passkeys: the list with each one's storage and dates, revoking (swipe, context
// menu or the menu key), the account website where passkeys are added, and the last failure.
Page {
    id: screen

    required property ZorvanePasskeyManagementModel viewModel

    objectName: "passkeyManagement"
    implicitWidth: 460
    implicitHeight: 560

    Component.onCompleted: viewModel.reloadPasskeys()

    Shortcut {
        sequence: "F5"
        onActivated: screen.viewModel.reloadPasskeys()
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacing
            anchors.rightMargin: Theme.spacing

            ToolButton {
                objectName: "passkeys.refresh"
                text: "Refresh"
                enabled: !screen.viewModel.isLoading
                onClicked: screen.viewModel.reloadPasskeys()
            }
            Label {
                Layout.fillWidth: true
                text: "Passkeys"
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
            }
            ToolButton {
                id: addButton
                objectName: "passkeys.add"
                text: screen.viewModel.addButtonTitle
                contentItem: PlainControlLabel { control: addButton }
                enabled: screen.viewModel.addEnabled
                onClicked: screen.viewModel.handleAddButton()
            }
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 0

            Pane {
                Layout.fillWidth: true
                Layout.margins: Theme.pageMargin
                padding: 0
                background: Rectangle {
                    radius: 10
                    color: screen.palette.base
                    border.color: screen.palette.mid
                }

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0

                    ColumnLayout {
                        objectName: "passkeys.empty"
                        Layout.fillWidth: true
                        Layout.margins: Theme.sheetInset
                        visible: screen.viewModel.isEmpty
                        spacing: Theme.compactSpacing

                        Label {
                            Layout.fillWidth: true
                            text: "No Passkeys"
                            font.bold: true
                            font.pixelSize: Theme.emptyTitleSize
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "Add a passkey to sign in with your browser, a security key or your password manager."
                            wrapMode: Text.Wrap
                            opacity: 0.7
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }

                    Repeater {
                        model: screen.viewModel.rows

                        delegate: PasskeyRow {
                            Layout.fillWidth: true
                            onRevokeRequested: id => screen.viewModel.revoke(id)
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                spacing: Theme.compactSpacing

                Label {
                    objectName: "passkeys.footerStorage"
                    Layout.fillWidth: true
                    text: "Passkeys are stored by your browser, your password manager or another FIDO2 credential provider. The server stores only the public key."
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.smallSize
                    opacity: 0.7
                }
                Label {
                    objectName: "passkeys.footerWebsite"
                    Layout.fillWidth: true
                    text: "Add new passkeys on the Zorvane Share website in your browser. Existing passkeys can still be revoked here."
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.smallSize
                    opacity: 0.7
                }
            }

            Pane {
                objectName: "passkeys.error"
                Layout.fillWidth: true
                Layout.margins: Theme.pageMargin
                visible: screen.viewModel.hasError
                background: Rectangle {
                    radius: 10
                    color: screen.palette.base
                    border.color: screen.palette.mid
                }

                Label {
                    objectName: "passkeys.errorText"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    text: screen.viewModel.errorMessage
                    textFormat: Text.PlainText
                    color: Theme.error
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Column {
        objectName: "passkeys.loading"
        anchors.centerIn: parent
        visible: screen.viewModel.isLoading
        spacing: Theme.spacing

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: screen.viewModel.isLoading
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Loading passkeys…"
        }
    }
}
