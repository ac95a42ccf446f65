import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Kestrune.Ui

// What a library tab shows while no session is connected: a restore under way, a connection that
// failed but kept the saved sign-in (with a retry), or the need to sign in. Sign In is the
// window's to present, so the view only asks for it.
Pane {
    id: view

    required property ShareSession shareModel

    signal signInRequested()

    objectName: "connectView"

    LibraryConnectModel {
        id: connection
        shareModel: view.shareModel
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(view.availableWidth - 48, 420)
        spacing: Theme.spacing

        IconImage {
            objectName: "connectView.symbol"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 52
            height: 52
            source: "icloud.svg"
            color: Theme.secondary
        }
        Label {
            objectName: "connectView.title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Zorvane Share"
            font.pixelSize: Theme.sheetTitleSize
            font.bold: true
        }
        Label {
            objectName: "connectView.description"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: connection.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondary
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: Theme.spacing
            spacing: Theme.spacing

            BusyIndicator {
                objectName: "connectView.progress"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: connection.state === LibraryConnectModel.State.Restoring
                running: visible
            }
            Button {
                objectName: "connectView.retry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Retry Connection"
                highlighted: true
                visible: connection.state === LibraryConnectModel.State.TemporarilyUnavailable
                onClicked: connection.retryConnection()
            }
            Button {
                objectName: "connectView.signIn"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Sign In"
                highlighted: connection.state === LibraryConnectModel.State.SignInNeeded
                visible: connection.state !== LibraryConnectModel.State.Restoring
                onClicked: view.signInRequested()
            }
        }
    }
}
