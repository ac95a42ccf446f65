import QtQuick
import QtQuick.Controls

// The label for text that server, user or file data can reach: drawn as it stands. Qt's default
// format draws text that looks like markup as rich text and fetches the images it names.
Label {
    textFormat: Text.PlainText
}
