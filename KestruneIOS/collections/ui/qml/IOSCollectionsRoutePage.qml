import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// A page on the Collections stack: its header with Back and the title. The album, list and map
// screens fill it later; until then the page shows only its title.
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

    // The recent uploads and the created links.
    Loader {
        anchors.fill: parent
        active: page.routeKey === "recent" || page.routeKey === "links"
        sourceComponent: page.routeKey === "recent" ? recentPage : linksPage
    }
    // Qt 6.4's linter cannot see the page's id from inside an inline component; it is there.
    // qmllint disable unqualified
    Component {
        id: recentPage
        IOSLibraryMediaListView {
            viewModel: page.viewModel.recentList
        }
    }
    Component {
        id: linksPage
        IOSCreatedLinksView {
            shareModel: page.viewModel.shareModel
            model: page.viewModel.links
        }
    }
    // qmllint enable unqualified
}
