import QtQuick
import Kestrune.Ui

// Where and when the item on screen was captured, in two centred lines; the second only when
// there is a day and a time to show.
Column {
    id: header

    required property ImmersiveCaptureHeaderModel model

    spacing: Theme.lineSpacing

    Text {
        objectName: "captureHeader.title"
        width: header.width
        horizontalAlignment: Text.AlignHCenter
        text: header.model.titleText
        textFormat: Text.PlainText
        color: Theme.mediaForeground
        font.pixelSize: Theme.headingSize
        font.bold: true
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(16 * 0.72)
        elide: Text.ElideRight
    }
    Text {
        objectName: "captureHeader.subtitle"
        width: header.width
        visible: header.model.subtitleText.length > 0
        horizontalAlignment: Text.AlignHCenter
        text: header.model.subtitleText
        textFormat: Text.PlainText
        color: Theme.mediaForeground
        opacity: 0.78
        font.pixelSize: Theme.smallSize
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(12 * 0.74)
        elide: Text.ElideRight
    }
}
