import QtQuick

// The pin over a pinned person's portrait: white, with a dark edge so it reads on any face.
Image {
    objectName: "person.pin"
    width: 16
    height: 16
    sourceSize: Qt.size(32, 32) // qmllint disable type property
    source: "qrc:/Kestrune/Ui/pin.fill.svg"
}
