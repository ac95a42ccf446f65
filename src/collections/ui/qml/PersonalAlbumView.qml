import QtQuick
import Kestrune.Ui

// One personal album: its toolbar over the album grid. The page around it shows the title.
Item {
    id: root

    required property PersonalAlbumModel viewModel

    AlbumScreen {
        anchors.fill: parent
        focus: true
        viewModel: root.viewModel
    }
}
