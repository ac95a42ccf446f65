import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// A page on the Collections stack: its header with Back and the title, over the route's screen.
// The album, list and map screens fill it later; until then such a page shows only its title.
Page {
    id: page

    required property IOSCollectionsRootModel viewModel
    // Tells the routes apart, so that the stack keeps the pages the path still has.
    required property string routeKey
    property string pageTitle

    objectName: "collections.page." + routeKey

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            spacing: Theme.spacing

            ToolButton {
                objectName: "collections.back"
                text: "Back"
                onClicked: page.viewModel.goBack()
            }
            Label {
                objectName: "collections.pageTitle"
                Layout.fillWidth: true
                text: page.pageTitle
                font.bold: true
                font.pixelSize: Theme.title3Size
                elide: Text.ElideRight
            }
        }
    }

    Loader {
        objectName: "collections.peopleScreen"
        anchors.fill: parent
        active: page.routeKey === "people"
        // Each people screen starts from what the Collections page loaded.
        sourceComponent: IOSPeopleView {
            viewModel: page.viewModel.openPeopleModel()
        }
    }
}
