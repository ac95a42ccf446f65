import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The archive tab's last error, as a banner across the top of the window: seen wherever the tab
// was scrolled to, whole (it wraps), selectable, until it is closed or the next error replaces it.
// It takes no height while there is nothing to show.
Item {
    id: banner

    property VessaPageModel viewModel: null
    readonly property bool shown: banner.viewModel !== null && banner.viewModel.hasLastError

    visible: banner.shown
    implicitHeight: banner.shown ? pane.implicitHeight + 16 : 0

    Pane {
        id: pane
        objectName: "vessaErrorBanner"
        anchors.top: parent.top
        anchors.topMargin: Theme.spacing
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(640, banner.width - 24)
        padding: Theme.spacing
        // From the text's own height, which follows its wrapping at the banner's width.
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

            TextEdit {
                objectName: "vessaErrorBanner.text"
                Layout.fillWidth: true
                text: banner.viewModel ? banner.viewModel.lastError : ""
                color: Theme.error
                font.pixelSize: Theme.smallSize
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ToolButton {
                objectName: "vessaErrorBanner.close"
                text: "✕"
                Accessible.name: "Close error"
                onClicked: banner.viewModel.dismissLastError()
            }
        }
    }
}
