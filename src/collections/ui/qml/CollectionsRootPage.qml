import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Ui

// The root of the Collections stack: Settings, the pinned shortcuts, the albums with the button
// that makes a new one, and the people; the line of a failed first load above them, and the busy
// indicator while a load takes long.
Page {
    id: page

    required property CollectionsRootModel viewModel
    // Every square tile of one layout has this side; it follows the window's content width.
    readonly property real side: page.viewModel.tileSide(page.Window.width)
    readonly property ZorvaneSharePreviewFetcher shareViewModel: page.viewModel.shareModel // qmllint disable type

    objectName: "collections.root"

    header: ToolBar {
        // As tall as the gear: with two children the bar measures neither.
        contentHeight: gear.implicitHeight

        Label {
            anchors.fill: parent
            leftPadding: Theme.padding
            verticalAlignment: Text.AlignVCenter
            text: "Collections"
            font.bold: true
            font.pixelSize: Theme.titleSize
        }
        // Settings from the bar's trailing end too, as from the list's own button.
        ToolButton {
            id: gear
            objectName: "collections.settingsGear"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "qrc:/Kestrune/Ui/gearshape.svg"
            display: AbstractButton.IconOnly
            Accessible.name: "Settings"
            onClicked: page.viewModel.openSettings()
        }
    }

    ScrollView {
        id: scroll
        objectName: "collections.list"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: sections.implicitHeight + 24

        ColumnLayout {
            id: sections
            y: 12
            width: scroll.availableWidth
            spacing: Theme.sectionSpacing

            // Said only while nothing was ever loaded; F5 tries again.
            Label {
                objectName: "collections.loadError"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.pageMargin
                Layout.rightMargin: Theme.pageMargin
                visible: page.viewModel.hasLoadError
                text: page.viewModel.loadError
                textFormat: Text.PlainText
                color: Theme.error
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "collections.settings"
                Layout.alignment: Qt.AlignRight // qmllint disable type property
                Layout.rightMargin: Theme.pageMargin
                text: "Settings"
                icon.source: "qrc:/Kestrune/Ui/gearshape.svg"
                onClicked: page.viewModel.openSettings()
            }

            // ---- Pinned ----
            ColumnLayout {
                objectName: "collections.pinnedSection"
                Layout.fillWidth: true
                spacing: Theme.largeSpacing
                visible: pinnedStrip.count > 0

                CollectionsSectionHeader {
                    objectName: "collections.pinnedHeader"
                    Layout.leftMargin: Theme.pageMargin
                    text: "Pinned"
                    expanded: page.viewModel.pinnedExpanded
                    onToggled: page.viewModel.pinnedExpanded = !page.viewModel.pinnedExpanded
                }
                CollectionsStrip {
                    id: pinnedStrip
                    objectName: "collections.pinned"
                    Layout.fillWidth: true
                    Layout.preferredHeight: page.side
                    visible: page.viewModel.pinnedExpanded
                    model: page.viewModel.pinned

                    delegate: Loader {
                        id: pinnedTile
                        required property int index
                        required property string albumID
                        required property string title
                        required property string symbol
                        required property var cover
                        required property string url
                        required property int tileKind

                        objectName: "collections.pinned." + albumID
                        width: page.side // qmllint disable unqualified
                        height: page.side // qmllint disable unqualified
                        sourceComponent: tileKind === CollectionsAlbumListModel.TileKind.Map ? mapTile : squareTile
                        onActiveFocusChanged: if (activeFocus) pinnedStrip.reveal(pinnedTile) // qmllint disable unqualified

                        Component {
                            id: squareTile
                            CollectionTile {
                                shareViewModel: page.shareViewModel // qmllint disable unqualified
                                side: page.side // qmllint disable unqualified
                                title: pinnedTile.title // qmllint disable unqualified
                                symbol: pinnedTile.symbol // qmllint disable unqualified
                                item: pinnedTile.cover // qmllint disable unqualified
                                url: pinnedTile.url // qmllint disable unqualified
                                onClicked: page.viewModel.openPinned(pinnedTile.index) // qmllint disable unqualified
                                onActiveFocusChanged: if (activeFocus) pinnedStrip.reveal(pinnedTile) // qmllint disable unqualified
                            }
                        }
                        Component {
                            id: mapTile
                            CollectionMapTile {
                                objectName: "collections.mapTile"
                                side: page.side // qmllint disable unqualified
                                latitude: page.viewModel.mapLatitude // qmllint disable unqualified
                                longitude: page.viewModel.mapLongitude // qmllint disable unqualified
                                span: page.viewModel.mapSpan // qmllint disable unqualified
                                onClicked: page.viewModel.openPinned(pinnedTile.index) // qmllint disable unqualified
                                onActiveFocusChanged: if (activeFocus) pinnedStrip.reveal(pinnedTile) // qmllint disable unqualified
                            }
                        }
                    }
                }
            }

            // ---- Albums ----
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.largeSpacing

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.pageMargin
                    Layout.rightMargin: Theme.pageMargin
                    spacing: Theme.mediumSpacing

                    CollectionsSectionHeader {
                        objectName: "collections.albumsHeader"
                        text: "Albums"
                        expanded: page.viewModel.albumsExpanded
                        onToggled: page.viewModel.albumsExpanded = !page.viewModel.albumsExpanded
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    AbstractButton {
                        id: createButton
                        objectName: "collections.createAlbum"
                        implicitWidth: 34
                        implicitHeight: 34
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus // qmllint disable type property
                        Accessible.name: "New Personal Album"
                        onClicked: page.viewModel.beginCreateAlbum()
                        Keys.onReturnPressed: page.viewModel.beginCreateAlbum()
                        Keys.onEnterPressed: page.viewModel.beginCreateAlbum()

                        background: GlassCircleBackground {
                            interactive: true
                            hovered: createButton.hovered
                            pressed: createButton.pressed
                        }
                        contentItem: Item {
                            Image {
                                anchors.centerIn: parent
                                width: 17
                                height: 17
                                sourceSize: Qt.size(34, 34) // qmllint disable type property
                                source: "qrc:/Kestrune/Ui/plus.svg"
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: width / 2
                                color: "transparent"
                                border.width: 2
                                border.color: Theme.accent
                                visible: createButton.visualFocus
                            }
                        }
                    }
                }
                CollectionsStrip {
                    id: albumStrip
                    objectName: "collections.albums"
                    Layout.fillWidth: true
                    Layout.preferredHeight: page.side
                    visible: page.viewModel.albumsExpanded
                    model: page.viewModel.albums

                    delegate: CollectionTile {
                        id: albumTile
                        required property int index
                        required property string albumID
                        required property bool personal
                        required property var cover
                        required title
                        required symbol
                        required url
                        item: albumTile.cover

                        objectName: (personal ? "collections.album.personal." : "collections.album.shared.") + albumID
                        shareViewModel: page.shareViewModel // qmllint disable unqualified
                        side: page.side // qmllint disable unqualified
                        onClicked: page.viewModel.openAlbum(albumTile.index) // qmllint disable unqualified
                        onActiveFocusChanged: if (activeFocus) albumStrip.reveal(albumTile) // qmllint disable unqualified
                    }
                }
            }

            // ---- People ----
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.largeSpacing

                CollectionsSectionHeader {
                    objectName: "collections.peopleHeader"
                    Layout.leftMargin: Theme.pageMargin
                    text: "People"
                    expanded: page.viewModel.peopleExpanded
                    onToggled: page.viewModel.peopleExpanded = !page.viewModel.peopleExpanded
                }
                CollectionTile {
                    objectName: "collections.recognitionOff"
                    Layout.leftMargin: Theme.pageMargin
                    visible: page.viewModel.peopleExpanded
                             && page.viewModel.peopleState === CollectionsRootModel.PeopleState.RecognitionOff
                    shareViewModel: page.shareViewModel
                    side: page.side
                    title: "Recognition Off"
                    symbol: "person.2.slash"
                    onClicked: page.viewModel.openSettings()
                }
                ColumnLayout {
                    Layout.leftMargin: Theme.pageMargin
                    spacing: Theme.spacing
                    visible: page.viewModel.peopleExpanded
                             && (page.viewModel.peopleState === CollectionsRootModel.PeopleState.NoPeople
                                 || page.viewModel.peopleState === CollectionsRootModel.PeopleState.NoPeopleIndexable)

                    Label {
                        objectName: "collections.noPeople"
                        text: "No people indexed yet."
                        color: Theme.secondary
                    }
                    Button {
                        objectName: "collections.indexNow"
                        text: "Index Now"
                        visible: page.viewModel.peopleState === CollectionsRootModel.PeopleState.NoPeopleIndexable
                        onClicked: page.viewModel.indexNow()
                    }
                }
                // One link for the whole strip: a click on any face, or Enter, opens the people.
                Item {
                    id: peopleLink
                    objectName: "collections.people"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 146 + 6 + 18
                    visible: page.viewModel.peopleExpanded
                             && page.viewModel.peopleState === CollectionsRootModel.PeopleState.People
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "People"
                    Keys.onReturnPressed: page.viewModel.openPeople()
                    Keys.onEnterPressed: page.viewModel.openPeople()

                    CollectionsStrip {
                        anchors.fill: parent
                        model: page.viewModel.peopleStrip

                        delegate: CollectionPersonTile {
                            shareViewModel: page.shareViewModel // qmllint disable unqualified
                        }
                        // On the strip itself, so that a click between or beside the faces counts.
                        TapHandler {
                            onTapped: page.viewModel.openPeople()
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: Theme.mediumSpacing
                        anchors.rightMargin: Theme.mediumSpacing
                        anchors.topMargin: -4
                        radius: 18
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.accent
                        visible: peopleLink.activeFocus
                    }
                }
            }
        }
    }
    BusyIndicator {
        objectName: "collections.loading"
        anchors.centerIn: parent
        running: page.viewModel.showsLoadingSign
        visible: running
    }
}
