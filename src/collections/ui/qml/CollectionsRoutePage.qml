import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// A page on the Collections stack: its header with Back and the title, over the route's screen.
// Routes without a screen of their own yet show only their title.
Page {
    id: page

    required property CollectionsRootModel viewModel
    // Tells the routes apart, so that the stack keeps the pages the path still has.
    required property string routeKey
    // What the page shows: a CollectionsRootModel.RouteKind.
    required property int routeKind
    property string pageTitle

    objectName: "collections.page." + routeKey
    // The keys go to the screen that comes on top (the map's arrows, an album's cells); each
    // screen's loader below asks for the page's focus, and only one of them is active.
    StackView.onActivated: page.forceActiveFocus()

    // The album's screen model, made with the page and gone with it.
    property PersonalAlbumModel personalAlbum: null
    property SharedAlbumModel sharedAlbum: null
    Component.onCompleted: {
        if (page.routeKind === CollectionsRootModel.RouteKind.PersonalAlbum)
            page.personalAlbum = page.viewModel.makePersonalAlbum(page.routeKey, page);
        else if (page.routeKind === CollectionsRootModel.RouteKind.SharedAlbum)
            page.sharedAlbum = page.viewModel.makeSharedAlbum(page.routeKey, page);
    }
    Loader {
        anchors.fill: parent
        focus: active
        active: page.personalAlbum !== null
        // Qt 6.4's linter cannot see the file's ids from inside an inline component.
        sourceComponent: PersonalAlbumView {
            viewModel: page.personalAlbum // qmllint disable unqualified
        }
    }
    Loader {
        anchors.fill: parent
        focus: active
        active: page.sharedAlbum !== null
        // As above: the ids are the file's own.
        sourceComponent: SharedAlbumLibraryView {
            viewModel: page.sharedAlbum // qmllint disable unqualified
        }
    }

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
                text: page.personalAlbum ? page.personalAlbum.title : page.sharedAlbum ? page.sharedAlbum.title : page.pageTitle
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: Theme.titleSize
                elide: Text.ElideRight
            }
        }
    }

    // The map screen, with a model of its own that lives as long as this page.
    Loader {
        objectName: "collections.mapScreen"
        anchors.fill: parent
        focus: active
        active: page.routeKind === CollectionsRootModel.RouteKind.Map
        sourceComponent: LibraryMapView {
            // The page is this component's context; Qt 6.4's linter does not look past the component.
            viewModel: page.viewModel.makeMapModel(page) // qmllint disable unqualified
        }
    }

    // The recent uploads and the created links.
    Loader {
        anchors.fill: parent
        focus: active
        active: page.routeKind === CollectionsRootModel.RouteKind.Recent
                || page.routeKind === CollectionsRootModel.RouteKind.Links
        sourceComponent: page.routeKind === CollectionsRootModel.RouteKind.Recent ? recentPage : linksPage
    }
    // Qt 6.4's linter cannot see the page's id from inside an inline component; it is there.
    // qmllint disable unqualified
    Component {
        id: recentPage
        LibraryMediaListView {
            viewModel: page.viewModel.recentList
        }
    }
    Component {
        id: linksPage
        CreatedLinksView {
            shareModel: page.viewModel.shareModel
            model: page.viewModel.links
        }
    }
    // qmllint enable unqualified

    Loader {
        objectName: "collections.peopleScreen"
        anchors.fill: parent
        focus: active
        active: page.routeKind === CollectionsRootModel.RouteKind.People
        // Each people screen starts from what the Collections page loaded.
        sourceComponent: PeopleView {
            viewModel: page.viewModel.openPeopleModel() // qmllint disable unqualified
        }
    }
}
