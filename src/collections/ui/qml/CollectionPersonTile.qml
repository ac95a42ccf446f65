import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// One face of the people strip: the portrait with the pin of a pinned person, and the name on
// one line. It is no link of its own: the strip opens the people screen.
Column {
    id: personTile

    required property ZorvaneSharePreviewFetcher shareViewModel
    required property var person
    required property string caption
    required property bool pinned

    spacing: Theme.compactSpacing

    Item {
        width: 110
        height: 146

        PeopleFaceThumbnail {
            anchors.fill: parent
            shareViewModel: personTile.shareViewModel
            person: personTile.person
        }
        PinBadge {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 7
            visible: personTile.pinned
        }
        RoundedCorners {
            cornerRadius: 16
        }
    }
    Label {
        objectName: "personTile.caption"
        width: 110
        text: personTile.caption
        textFormat: Text.PlainText
        font.pixelSize: Theme.smallSize
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
