import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The sign-in sheet: passkey mode (the desktop's browser runs the passkey) or password mode (the
// server's login page). Layout only; ZorvaneShareLoginSheetModel decides.
Page {
    id: sheet

    required property ZorvaneShareLoginSheetModel viewModel

    objectName: "loginSheet"
    implicitWidth: 520
    implicitHeight: 640

    // Going away without Cancel or Done ends the sheet's work and calls neither.
    Component.onDestruction: viewModel.endPresentation()

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacing
            anchors.rightMargin: Theme.spacing

            ToolButton {
                objectName: "loginSheet.cancel"
                text: "Cancel"
                onClicked: sheet.viewModel.cancelSignIn()
            }
            Label {
                Layout.fillWidth: true
                text: sheet.viewModel.title
                textFormat: Text.PlainText
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
            }
            ToolButton {
                objectName: "loginSheet.done"
                text: "Done"
                opacity: sheet.viewModel.usePasswordSignIn ? 1 : 0
                enabled: sheet.viewModel.usePasswordSignIn && sheet.viewModel.doneEnabled
                onClicked: sheet.viewModel.handleWebAuthentication()
            }
        }
    }

    // ---- Passkey mode ----
    // Centred where the sheet has room; in a low window it scrolls.
    ScrollView {
        id: passkeyScroller
        objectName: "loginSheet.passkeyScroller"
        anchors.fill: parent
        visible: !sheet.viewModel.usePasswordSignIn
        contentWidth: availableWidth
        // Once the column has laid out: its natural height follows the width this sets as well.
        // Qt 6.4's linter resolves no Binding type; it is QtQml's own.
        // qmllint disable import type property
        Binding on contentHeight {
            value: Math.max(passkeyScroller.availableHeight, passkeyMode.implicitHeight + 32)
            delayed: true
        }
        // qmllint enable import type property

        ColumnLayout {
            id: passkeyMode
            objectName: "loginSheet.passkeyMode"
            anchors.fill: parent
            anchors.margins: Theme.wideSpacing
            spacing: Theme.sheetSpacing

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 28
            }
            Image {
                // Qt 6.4's linter knows no alignment type.
                Layout.alignment: Qt.AlignHCenter // qmllint disable type property
                source: "qrc:/Kestrune/Ui/signin-passkey.svg"
            }
            Label {
                Layout.fillWidth: true
                text: "Sign in with a passkey"
                font.pixelSize: Theme.sheetTitleSize
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.sheetInset
                Layout.rightMargin: Theme.sheetInset
                text: "A secure browser window completes WebAuthn with your browser's passkeys or a security key. Your passkey can sync through your password manager and never leaves your devices."
                wrapMode: Text.Wrap
                opacity: 0.7
                horizontalAlignment: Text.AlignHCenter
            }
            ColumnLayout {
                objectName: "loginSheet.lastAccount"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.sheetInset
                Layout.rightMargin: Theme.sheetInset
                visible: sheet.viewModel.lastAccountText.length > 0
                spacing: Theme.lineSpacing

                Label {
                    Layout.fillWidth: true
                    text: sheet.viewModel.lastAccountText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.detailSize
                    horizontalAlignment: Text.AlignHCenter
                }
                Label {
                    Layout.fillWidth: true
                    visible: sheet.viewModel.lastAccountHasPasskey
                    text: "A passkey is available for this account."
                    font.pixelSize: Theme.detailSize
                    opacity: 0.7
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            Label {
                objectName: "loginSheet.passkeyError"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.sheetInset
                Layout.rightMargin: Theme.sheetInset
                visible: text.length > 0
                text: sheet.viewModel.passkeyError
                textFormat: Text.PlainText
                color: Theme.error
                font.pixelSize: Theme.detailSize
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Button {
                objectName: "loginSheet.continueWithPasskey"
                // Qt 6.4's linter knows no alignment type.
                Layout.alignment: Qt.AlignHCenter // qmllint disable type property
                Layout.preferredWidth: Math.min(280, sheet.width - 32)
                text: "Continue with Passkey"
                highlighted: true
                enabled: sheet.viewModel.continueEnabled
                onClicked: sheet.viewModel.startPasskeySignIn()
            }
            RowLayout {
                objectName: "loginSheet.waiting"
                // Qt 6.4's linter knows no alignment type.
                Layout.alignment: Qt.AlignHCenter // qmllint disable type property
                visible: sheet.viewModel.isAuthenticatingWithPasskey
                spacing: Theme.spacing

                BusyIndicator {
                    running: sheet.viewModel.isAuthenticatingWithPasskey
                    implicitWidth: 28
                    implicitHeight: 28
                }
                Label {
                    text: "Waiting for authentication…"
                }
                Button {
                    objectName: "loginSheet.stopWaiting"
                    text: "Stop waiting"
                    flat: true
                    onClicked: sheet.viewModel.stopWaiting()
                }
            }
            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 18
            }
            Button {
                objectName: "loginSheet.usePassword"
                // Qt 6.4's linter knows no alignment type.
                Layout.alignment: Qt.AlignHCenter // qmllint disable type property
                text: "Use password instead"
                flat: true
                font.pixelSize: Theme.detailSize
                enabled: sheet.viewModel.usePasswordEnabled
                onClicked: sheet.viewModel.switchToPassword()
            }
        }
    }

    // ---- Password mode ----
    ColumnLayout {
        objectName: "loginSheet.passwordMode"
        anchors.fill: parent
        visible: sheet.viewModel.usePasswordSignIn
        spacing: 0

        Pane {
            Layout.fillWidth: true
            topPadding: Theme.spacing
            bottomPadding: Theme.spacing

            RowLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: Theme.largeSpacing

                ColumnLayout {
                    spacing: Theme.tightSpacing

                    Label {
                        objectName: "loginSheet.passwordTitle"
                        text: sheet.viewModel.passwordTitle
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.bodySize
                        font.weight: Font.DemiBold
                    }
                    Label {
                        text: sheet.viewModel.passwordSubtitle
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.smallSize
                        opacity: 0.7
                    }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 8
                }
                Button {
                    objectName: "loginSheet.usePasskey"
                    text: "Use Passkey instead"
                    flat: true
                    font.pixelSize: Theme.detailSize
                    enabled: sheet.viewModel.usePasskeyEnabled
                    onClicked: sheet.viewModel.switchToPasskey()
                }
            }
        }
        Label {
            objectName: "loginSheet.navigationMessage"
            Layout.fillWidth: true
            visible: text.length > 0
            text: sheet.viewModel.navigationMessage
            textFormat: Text.PlainText
            color: Theme.errorForeground
            font.pixelSize: Theme.detailSize
            wrapMode: Text.Wrap
            padding: Theme.mediumSpacing
            background: Rectangle {
                color: Theme.error
                opacity: 0.88
            }
        }
        // The login page, loaded by address so that this file stays free of the web engine's
        // types (Qt 6.4's linter cannot read them).
        ViewModelLoader {
            objectName: "loginSheet.page"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sheet.viewModel.loginView !== null
            view: "qrc:/Kestrune/Ui/ZorvaneShareLoginWebView.qml"
            viewModel: sheet.viewModel.loginView
        }
        Label {
            objectName: "loginSheet.pageFailure"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sheet.viewModel.loginView === null && sheet.viewModel.pageFailure.length > 0
            text: sheet.viewModel.pageFailure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Column {
            objectName: "loginSheet.preparing"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sheet.viewModel.loginView === null && sheet.viewModel.pageFailure.length === 0
            topPadding: 120
            spacing: Theme.spacing

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Preparing sign-in…"
            }
        }
    }
}
