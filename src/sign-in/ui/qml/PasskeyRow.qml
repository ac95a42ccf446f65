import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// One passkey of the passkey screen: its name with the synced badge, where it is stored and its
// dates. Swiping left shows Revoke; the context menu (right click, a long press or the menu key)
// offers it too.
SwipeDelegate {
    id: row

    required property var modelData
    required property int index

    signal revokeRequested(string id)

    function revoke() {
        swipe.close()
        revokeRequested(modelData.id)
    }

    objectName: "passkeys.row." + modelData.id
    // Qt 6.4's linter knows no focus-policy type.
    focusPolicy: Qt.StrongFocus // qmllint disable type property
    topPadding: Theme.mediumSpacing
    bottomPadding: Theme.mediumSpacing
    leftPadding: Theme.wideSpacing
    rightPadding: Theme.wideSpacing

    contentItem: ColumnLayout {
        spacing: Theme.compactSpacing

        RowLayout {
            Layout.fillWidth: true

            Label {
                objectName: "passkeys.row." + row.modelData.id + ".title"
                Layout.fillWidth: true
                text: row.modelData.title
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: Theme.bodySize
                elide: Text.ElideRight
            }
            Label {
                objectName: "passkeys.row." + row.modelData.id + ".badge"
                visible: row.modelData.showsBadge
                text: "Password Manager"
                font.pixelSize: Theme.tinySize
                font.weight: Font.DemiBold
                leftPadding: 7
                rightPadding: 7
                topPadding: 3
                bottomPadding: 3
                background: Rectangle {
                    radius: height / 2
                    color: Theme.accentTint
                }
            }
        }
        Label {
            Layout.fillWidth: true
            text: row.modelData.storageText
            textFormat: Text.PlainText
            font.pixelSize: Theme.smallSize
            opacity: 0.7
        }
        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: row.modelData.addedText
            textFormat: Text.PlainText
            font.pixelSize: Theme.tinySize
            opacity: 0.7
        }
        Label {
            Layout.fillWidth: true
            text: row.modelData.lastUsedText
            textFormat: Text.PlainText
            font.pixelSize: Theme.tinySize
            opacity: 0.7
        }
    }

    swipe.right: revokeAction

    // Qt 6.4's linter does not see the row's id from inside the swipe component; it is there.
    Component {
        id: revokeAction

        Button {
            objectName: "passkeys.row." + row.modelData.id + ".swipeRevoke" // qmllint disable unqualified
            height: row.height // qmllint disable unqualified
            anchors.right: parent.right
            text: "Revoke"
            palette.button: Theme.error
            palette.buttonText: Theme.errorForeground
            onClicked: row.revoke() // qmllint disable unqualified
        }
    }

    // Between rows.
    Rectangle {
        visible: row.index > 0
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: row.leftPadding
        height: 1
        color: row.palette.mid
        opacity: 0.5
    }

    TapHandler {
        // Qt 6.4's linter knows no mouse-button type.
        acceptedButtons: Qt.RightButton // qmllint disable type property
        onTapped: menu.popup()
    }
    onPressAndHold: menu.popup()
    Keys.onMenuPressed: menu.popup(row, 16, row.height / 2)

    Menu {
        id: menu

        MenuItem {
            objectName: "passkeys.row." + row.modelData.id + ".menuRevoke"
            text: "Revoke Passkey"
            palette.windowText: Theme.error
            onTriggered: row.revoke()
        }
    }
}
