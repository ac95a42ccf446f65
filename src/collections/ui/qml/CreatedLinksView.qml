import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The download links the account created: each with its first item's small preview when the
// server names one, its label and its item count. The rows offer no action.
ListView {
    id: linksList

    required property ShareSession shareModel

    objectName: "createdLinks"
    clip: true
    spacing: 0
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    // Qt 6.4's linter cannot see the file's ids from inside a view's inline component.
    delegate: Item {
        id: row

        required property string linkID
        required property string label
        required property string itemCountText
        required property string previewURL

        objectName: "createdLinks.row." + row.linkID
        width: ListView.view.width // qmllint disable unqualified
        implicitHeight: content.implicitHeight + 2 * Theme.spacing

        RowLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: Theme.padding
            anchors.rightMargin: Theme.padding
            spacing: Theme.spacing

            Item {
                objectName: "createdLinks.preview." + row.linkID
                visible: row.previewURL !== ""
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                clip: true

                Loader {
                    anchors.fill: parent
                    active: row.previewURL !== ""
                    sourceComponent: ZorvaneShareRemoteImage {
                        shareViewModel: linksList.shareModel // qmllint disable unqualified
                        url: row.previewURL // qmllint disable unqualified
                        fill: true
                        placeholder: Component {
                            Rectangle {
                                color: Theme.tertiaryFill
                            }
                        }
                        failure: Component {
                            Rectangle {
                                color: Theme.tertiaryFill
                            }
                        }
                    }
                }
                // The page's colour over the corners outside a radius of 9: its inner edge is
                // that rounded square.
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -6
                    radius: 9 + 6
                    color: "transparent"
                    border.width: 6
                    border.color: Theme.palette.window
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.tightSpacing

                Label {
                    objectName: "createdLinks.label." + row.linkID
                    Layout.fillWidth: true
                    text: row.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "createdLinks.count." + row.linkID
                    text: row.itemCountText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.smallSize
                    color: Theme.secondary
                }
            }
        }
    }
}
