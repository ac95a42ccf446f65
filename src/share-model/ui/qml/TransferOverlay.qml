import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// Above every section, at the top of the window: the running sharing operation's progress, a
// busy sign once a request has waited for the server a while, and the last failed operation's
// error, whole, until it is closed or the next one starts.
Item {
    id: overlay

    required property ShareOperationStatus viewModel

    implicitWidth: 344
    implicitHeight: column.implicitHeight + Theme.padding

    ColumnLayout {
        id: column
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: Theme.padding
        width: Math.min(320, overlay.width - 24)
        spacing: Theme.spacing

        Pane {
            objectName: "transferOverlay"
            Layout.fillWidth: true
            visible: overlay.viewModel.transferOverlayVisible
            padding: Theme.padding
            background: Rectangle {
                radius: 12
                color: overlay.palette.window
                border.color: overlay.palette.mid
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 7

                ProgressBar {
                    objectName: "transferProgress"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: overlay.viewModel.transferOverlayVisible ? overlay.viewModel.progress : 0
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.compactSpacing

                    Label {
                        objectName: "transferStatus"
                        Layout.fillWidth: true
                        text: overlay.viewModel.statusMessage
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.smallSize
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Button {
                        objectName: "transferStop"
                        text: "Stop"
                        flat: true
                        font.pixelSize: Theme.smallSize
                        onClicked: overlay.viewModel.cancelOperation()
                    }
                }
            }
        }

        Pane {
            objectName: "serverWait"
            visible: overlay.viewModel.serverWaitVisible
            padding: Theme.compactSpacing
            background: Rectangle {
                radius: height / 2
                color: overlay.palette.window
                border.color: overlay.palette.mid
            }

            RowLayout {
                spacing: Theme.compactSpacing

                BusyIndicator {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    running: overlay.viewModel.serverWaitVisible
                }
                Label {
                    objectName: "serverWaitText"
                    textFormat: Text.PlainText
                    text: overlay.viewModel.serverWaitText
                    font.pixelSize: Theme.smallSize
                }
            }
        }

        Pane {
            objectName: "errorBanner"
            Layout.fillWidth: true
            visible: overlay.viewModel.errorBannerVisible
            padding: Theme.spacing
            background: Rectangle {
                radius: 10
                color: Theme.errorBackground
                border.color: Theme.error
            }

            RowLayout {
                anchors.fill: parent
                spacing: Theme.compactSpacing

                Label {
                    objectName: "errorBannerText"
                    Layout.fillWidth: true
                    text: overlay.viewModel.errorMessage
                    textFormat: Text.PlainText
                    color: Theme.error
                    font.pixelSize: Theme.smallSize
                    wrapMode: Text.Wrap
                }
                ToolButton {
                    objectName: "errorBannerClose"
                    text: "✕"
                    Accessible.name: "Close error"
                    onClicked: overlay.viewModel.dismissErrorBanner()
                }
            }
        }
    }
}
