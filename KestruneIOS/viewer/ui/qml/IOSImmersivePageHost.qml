import QtQuick
import Kestrune.Ui

// The viewer's pages for one context. Until its page controller is in, it draws nothing.
Item {
    id: host

    required property IOSImmersiveViewerContext context
}
