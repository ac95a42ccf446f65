import QtQuick

// Rounds the picture it lies on (its parent): Qt 6.4 has no mask without an effects module, so a
// ring in the colour of what lies behind (a list, a card) covers the corners. It reaches outside
// by no more than the corner needs, less than half the gap between two tiles.
Rectangle {
    id: corners

    property real cornerRadius: 17
    readonly property real band: cornerRadius * 0.42
    property color background: palette.window

    x: -band
    y: -band
    width: parent ? parent.width + 2 * band : 0
    height: parent ? parent.height + 2 * band : 0
    radius: cornerRadius + band
    color: "transparent"
    border.width: band
    border.color: corners.background
    antialiasing: true
}
