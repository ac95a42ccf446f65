import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// A failed intent's text across the top of the window, until it is closed (its button or Escape)
// or the next one replaces it. It takes no height while there is nothing to show.
Item {
    id: bar

    property KestruneIntentNotice notice: null
    readonly property bool shown: bar.notice !== null && bar.notice.shown

    visible: bar.shown
    implicitHeight: bar.shown ? pane.implicitHeight + 16 : 0

    Shortcut {
        sequence: "Escape"
        enabled: bar.shown
        onActivated: bar.notice.dismiss()
    }

    Pane {
        id: pane
        objectName: "intentNotice"
        anchors.top: parent.top
        anchors.topMargin: Theme.spacing
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(640, bar.width - 24)
        padding: Theme.spacing
        contentHeight: row.implicitHeight
        background: Rectangle {
            radius: 10
            color: Theme.errorBackground
            border.color: Theme.error
        }

        RowLayout {
            id: row
            width: parent.width
            spacing: Theme.compactSpacing

            Text {
                objectName: "intentNotice.text"
                Layout.fillWidth: true
                // A server's or a library's names may be in it: never markup.
                textFormat: Text.PlainText
                text: bar.notice ? bar.notice.text : ""
                color: Theme.error
                font.pixelSize: Theme.smallSize
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ToolButton {
                objectName: "intentNotice.close"
                text: "✕"
                Accessible.name: "Close notice"
                onClicked: bar.notice.dismiss()
            }
        }
    }
}
