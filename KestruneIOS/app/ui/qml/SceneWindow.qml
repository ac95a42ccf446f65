import QtQuick
import Kestrune.Ui
import QtQuick.Controls
import QtQuick.Layouts

// One window (scene): the three sections stacked, with the section bar at the bottom. Hidden
// sections stay built but take no clicks.
ApplicationWindow {
    id: window

    required property SceneWindowModel viewModel

    width: 960
    height: 640
    minimumWidth: 480
    minimumHeight: 360
    title: "Kestrune"

    Shortcut {
        sequence: "Ctrl+N"
        onActivated: window.viewModel.requestNewWindow()
    }

    StackLayout {
        objectName: "sections"
        anchors.fill: parent
        currentIndex: window.viewModel.selectedIndex

        SectionPlaceholder {
            objectName: "section.vessa"
            title: "Vessa"
            detail: window.viewModel.vessaDetail
        }
        SectionPlaceholder {
            objectName: "section.photos"
            title: "Photos"
            detail: "Your Zorvane Share library"
        }
        SectionPlaceholder {
            objectName: "section.collections"
            title: "Collections"
            detail: "Albums, people and places"
        }
    }

    footer: ToolBar {
        RowLayout {
            anchors.fill: parent
            spacing: 0

            SectionButton {
                objectName: "sectionButton.vessa"
                text: "Vessa"
                checked: window.viewModel.selectedSection === "vessa"
                onClicked: window.viewModel.selectSection("vessa")
            }
            SectionButton {
                objectName: "sectionButton.photos"
                text: "Photos"
                checked: window.viewModel.selectedSection === "photos"
                onClicked: window.viewModel.selectSection("photos")
            }
            SectionButton {
                objectName: "sectionButton.collections"
                text: "Collections"
                checked: window.viewModel.selectedSection === "collections"
                onClicked: window.viewModel.selectSection("collections")
            }
        }
    }
}
