import QtQuick
import QtQuick.Controls
import Kestrune.Ui

// A horizontal strip of tiles. A touchpad's sideways scroll and Shift with the wheel move it; the
// plain wheel is left to the list around it. A thin scroll bar shows while the pointer is over
// the strip, since a mouse has no other way across.
ListView {
    id: strip

    orientation: ListView.Horizontal
    spacing: Theme.mediumSpacing
    leftMargin: Theme.pageMargin
    rightMargin: Theme.pageMargin
    clip: false
    boundsBehavior: Flickable.StopAtBounds
    // The tiles take focus themselves, in reading order.
    keyNavigationEnabled: false
    activeFocusOnTab: false

    // Brings the move back in: a tile that took focus by Tab is scrolled into view.
    function reveal(item: Item) {
        const left = item.x - strip.leftMargin;
        const right = item.x + item.width + strip.rightMargin - strip.width;
        if (strip.contentX > left)
            strip.contentX = left;
        else if (strip.contentX < right)
            strip.contentX = right;
    }
    // Shift turns the wheel sideways; the touchpad's own sideways motion Flickable handles.
    // Qt 6.4's linter knows no modifier type.
    WheelHandler {
        objectName: "strip.wheel"
        acceptedModifiers: Qt.ShiftModifier // qmllint disable type property
        target: null
        onWheel: event => {
            const delta = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x;
            const limit = Math.max(strip.originX - strip.leftMargin,
                                   strip.originX + strip.contentWidth + strip.rightMargin - strip.width);
            strip.contentX = Math.max(strip.originX - strip.leftMargin, Math.min(limit, strip.contentX - delta));
        }
    }
    HoverHandler {
        id: hover
    }
    ScrollBar.horizontal: ScrollBar {
        objectName: "strip.scrollBar"
        policy: hover.hovered && strip.contentWidth > strip.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        height: 6
    }
}
