import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// "Label      value" across a row of the task sheet; a long value wraps up to its line limit.
// The value is named "<objectName>.value". (Anchored rather than laid out: a row layout keeps
// the height a wrapping value had at an earlier, narrower width.)
Item {
    id: row

    required property string label
    required property string value
    property int valueLines: 1

    Layout.fillWidth: true
    implicitWidth: title.implicitWidth + 12 + content.implicitWidth
    implicitHeight: Math.max(title.implicitHeight, content.implicitHeight)

    Label {
        id: title
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
    }
    Label {
        id: content
        objectName: row.objectName + ".value"
        anchors.left: title.right
        anchors.leftMargin: Theme.padding
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: row.value
        textFormat: Text.PlainText
        color: content.palette.placeholderText
        wrapMode: row.valueLines > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: row.valueLines
        elide: Text.ElideRight
    }
}
