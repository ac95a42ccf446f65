import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrune.Ui

// The playback bar under a streamed video: elapsed time, the progress bar that scrubs when dragged,
// the total time and the mute button. The model decides everything; this lays it out and hands it
// the drags.
Item {
    id: transport

    required property ImmersiveVideoTransportModel model

    implicitHeight: 38

    RowLayout {
        anchors.fill: parent
        spacing: Theme.largeSpacing

        Text {
            objectName: "transport.elapsed"
            textFormat: Text.PlainText
            text: transport.model.elapsedText
            color: Theme.mediaForeground
            font.pixelSize: Theme.smallSize
        }

        Item {
            id: progress

            objectName: "transport.progress"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Accessible.role: Accessible.Slider
            Accessible.name: "Video progress"

            Text {
                objectName: "transport.speedLabel"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.verticalCenter
                anchors.bottomMargin: Theme.spacing
                textFormat: Text.PlainText
                text: transport.model.speedLabel
                color: Theme.mediaForeground
                opacity: transport.model.speedLabel.length > 0 ? 0.66 : 0
                font.pixelSize: Theme.badgeSize
                font.weight: Font.Medium

                Behavior on opacity {
                    NumberAnimation { duration: 120 }
                }
            }
            Rectangle {
                objectName: "transport.track"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 3
                radius: 1.5
                color: Theme.mediaForeground
                opacity: 0.28
            }
            Rectangle {
                objectName: "transport.played"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(progress.width * transport.model.fraction, 3)
                height: 3
                radius: 1.5
                color: Theme.mediaForeground
            }
            Rectangle {
                objectName: "transport.knob"
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 1
                x: Math.max(progress.width * transport.model.fraction - 6, 0)
                width: 12
                height: 12
                radius: 6
                color: Theme.dropShadow
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                x: Math.max(progress.width * transport.model.fraction - 6, 0)
                width: 12
                height: 12
                radius: 6
                color: Theme.mediaForeground
            }
            MouseArea {
                property real startX: 0
                property real startY: 0

                objectName: "transport.scrubArea"
                anchors.fill: parent
                preventStealing: true
                onPressed: mouse => {
                    startX = mouse.x;
                    startY = mouse.y;
                    transport.model.scrubChanged(0, 0, progress.width);
                }
                onPositionChanged: mouse => transport.model.scrubChanged(mouse.x - startX, mouse.y - startY,
                                                                         progress.width)
                onReleased: transport.model.scrubEnded()
                onCanceled: transport.model.scrubEnded()
            }
        }

        Text {
            objectName: "transport.duration"
            textFormat: Text.PlainText
            text: transport.model.durationText
            color: Theme.mediaForeground
            font.pixelSize: Theme.smallSize
        }

        AbstractButton {
            id: mute

            objectName: "transport.mute"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            hoverEnabled: true
            // Space and M stay with the pages. Qt 6.4's qmllint knows no type for the focus policy.
            focusPolicy: Qt.NoFocus // qmllint disable type property
            Accessible.name: transport.model.muteAccessibleName
            onClicked: transport.model.toggleMuted()

            background: GlassCircleBackground {
                interactive: true
                hovered: mute.hovered
                pressed: mute.down
            }
            contentItem: Item {
                IconImage {
                    objectName: "transport.muteSymbol"
                    anchors.centerIn: parent
                    width: 17
                    height: 17
                    source: transport.model.muteSymbol + ".svg"
                    color: Theme.mediaForeground
                }
            }
        }
    }
}
