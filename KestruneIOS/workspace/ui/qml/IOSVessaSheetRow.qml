import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "Label      value" across a row of the task sheet. The value is named "<objectName>.value".
RowLayout {
    id: row

    required property string label
    required property string value
    property int valueLines: 1

    Layout.fillWidth: true
    spacing: 12

    Label {
        text: row.label
    }
    Label {
        objectName: row.objectName + ".value"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        text: row.value
        color: palette.placeholderText
        wrapMode: Text.Wrap
        maximumLineCount: row.valueLines
        elide: Text.ElideRight
    }
}
