pragma ComponentBehavior: Bound

import QtQuick
import Kestrune.Ui

// The map screen: the offline map, moved by drag, wheel, pinch, double click, the arrow keys and
// + / −, with a marker for each of the largest of the library's clusters in view. A focus scope, so
// that the canvas has the keys whenever the screen is given them.
FocusScope {
    id: root

    required property LibraryMapModel viewModel

    focus: true

    objectName: "map.view"

    // The viewer's fallback origin is centred in the window's content area. While the page goes,
    // its model may be gone before this view.
    function reportContentArea() {
        if (root.viewModel)
            root.viewModel.setContentArea(root.Window.width, root.Window.height);
    }
    Component.onCompleted: {
        root.reportContentArea();
        if (root.visible)
            root.viewModel.appear();
    }
    onVisibleChanged: {
        if (!root.viewModel)
            return;
        if (root.visible)
            root.viewModel.appear();
        else
            root.viewModel.disappear();
    }
    Window.onWidthChanged: root.reportContentArea()
    Window.onHeightChanged: root.reportContentArea()

    LibraryMapCanvas {
        id: canvas
        objectName: "map.canvas"
        anchors.fill: parent
        clip: true
        interactive: true
        focus: true
        latitude: root.viewModel.latitude
        longitude: root.viewModel.longitude
        latitudeSpan: root.viewModel.latitudeSpan
        longitudeSpan: root.viewModel.longitudeSpan
        waterColor: Theme.mapWater
        graticuleColor: Theme.mapGraticule
        outlineColor: Theme.mapOutline

        onRegionEdited: root.viewModel.setRegion(canvas.latitude, canvas.longitude, canvas.latitudeSpan, canvas.longitudeSpan)
        onWidthChanged: root.viewModel.setViewSize(canvas.width, canvas.height)
        onHeightChanged: root.viewModel.setViewSize(canvas.width, canvas.height)
        Component.onCompleted: root.viewModel.setViewSize(canvas.width, canvas.height)

        Repeater {
            model: root.viewModel.markers
            delegate: LibraryMapMarker {
                viewModel: root.viewModel
            }
        }

        // Touchscreens, and touchpads where the platform hands over the gesture.
        PinchHandler {
            id: pinch
            objectName: "map.pinch"
            target: null

            property real lastScale: 1

            onActiveScaleChanged: {
                if (!pinch.active)
                    return;
                // Qt 6.4's linter has no type for the centroid's point.
                const at = pinch.centroid.position; // qmllint disable type
                canvas.zoomBy(pinch.lastScale / pinch.activeScale, at.x, at.y);
                pinch.lastScale = pinch.activeScale;
            }
            onActiveChanged: pinch.lastScale = 1
        }
    }
}
