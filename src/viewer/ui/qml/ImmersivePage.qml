import QtQuick
import QtQuick.Controls
import QtMultimedia
import Kestrune.Ui

// One page of the viewer's strip: the item's picture fitted in the page, its player over it while
// it plays, and while the page has no picture, a busy sign during its load or the item's symbol
// after the load failed; a load that lasts shows its busy sign over the picture too, and a failure
// its text. The page controller decides every one of them.
Item {
    id: pageView

    required property ImmersiveMediaPage page

    clip: true
    opacity: pageView.page.alpha
    // Listed in the order they apply: the scale about the centre first, then the move.
    transform: [
        Scale {
            origin.x: pageView.width / 2
            origin.y: pageView.height / 2
            xScale: pageView.page.transformScale
            yScale: pageView.page.transformScale
        },
        Translate {
            x: pageView.page.transformX
            y: pageView.page.transformY
        }
    ]
    Accessible.role: Accessible.Graphic
    Accessible.name: pageView.page.accessibleName

    ZorvaneSharePreviewImage {
        objectName: "immersive.picture." + pageView.page.itemID
        anchors.fill: parent
        source: pageView.page.picture
        fill: false
        visible: pageView.page.hasPicture
    }
    VideoOutput {
        id: videoOutput
        objectName: "immersive.video." + pageView.page.itemID
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
        visible: pageView.page.showsPlayer

        Component.onCompleted: pageView.page.videoOutput = videoOutput
    }
    BusyIndicator {
        objectName: "immersive.busy." + pageView.page.itemID
        anchors.centerIn: parent
        width: 32
        height: 32
        running: pageView.page.busy
        visible: pageView.page.busy
    }
    Image {
        id: placeholder
        objectName: "immersive.placeholder." + pageView.page.itemID
        anchors.centerIn: parent
        width: 64
        height: 64
        mipmap: true
        visible: pageView.page.failed
        source: "qrc:/Kestrune/Ui/" + pageView.page.placeholderSymbol + ".svg"
        opacity: pageView.page.placeholderOpacity
    }
    Label {
        objectName: "immersive.failure." + pageView.page.itemID
        anchors.top: placeholder.bottom
        anchors.topMargin: Theme.padding
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, pageView.width - 48)
        visible: text.length > 0
        textFormat: Text.PlainText
        text: pageView.page.failureText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.mediaForeground
        padding: Theme.spacing
        background: Rectangle {
            radius: 8
            color: Theme.mediaShade
        }
    }
}
