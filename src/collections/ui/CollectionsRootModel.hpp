#pragma once

#include "collections/CollectionsListContent.hpp"
#include "collections/CollectionsRootState.hpp"
#include "collections/ui/CollectionsAlbumListModel.hpp"
#include "collections/ui/CreatedLinksListModel.hpp"
#include "collections/ui/LibraryMapModel.hpp"
#include "collections/ui/LibraryMediaListModel.hpp"
#include "collections/ui/LibrarySettingsModel.hpp"
#include "collections/ui/PersonalAlbumModel.hpp"
#include "collections/ui/SharedAlbumModel.hpp"
#include "photos/DelayedStepScheduler.hpp"
#include "collections/ui/PeopleListModel.hpp"
#include "collections/ui/PeopleModel.hpp"
#include "photos/ui/ImmersivePresenting.hpp"
#include "platform/ui/DelayedBusySign.hpp"
#include "platform/ui/ScenePhase.hpp"
#include "restoration/CollectionRoute.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class ShareLibrary;
class ShareSession;
class CollectionsLoad;
class PersonalAlbumCoverLoad;

// The Collections page of one window for one library identity (account generation and
// presentation revision): what the library's load brought, the navigation path kept in the
// window's snapshot, and the "New Personal Album" dialog. A new identity makes a new model, so
// nothing here outlives an account. Main thread only.
class CollectionsRootModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareSession.hpp")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's model")
    // The enums below share names (People), so views name the enum as well.
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(kestrune::ShareSession* shareModel READ shareModel CONSTANT)
    Q_PROPERTY(kestrune::CollectionsAlbumListModel* albums READ albums CONSTANT)
    // The pinned shortcuts that have something to show; their destination is the album id.
    Q_PROPERTY(kestrune::CollectionsAlbumListModel* pinned READ pinned CONSTANT)
    // The faces of the people strip: the first eight.
    Q_PROPERTY(kestrune::PeopleListModel* peopleStrip READ peopleStrip CONSTANT)
    Q_PROPERTY(PeopleState peopleState READ peopleState NOTIFY libraryChanged)
    Q_PROPERTY(bool pinnedExpanded READ pinnedExpanded WRITE setPinnedExpanded NOTIFY sectionsChanged)
    Q_PROPERTY(bool albumsExpanded READ albumsExpanded WRITE setAlbumsExpanded NOTIFY sectionsChanged)
    Q_PROPERTY(bool peopleExpanded READ peopleExpanded WRITE setPeopleExpanded NOTIFY sectionsChanged)
    // Where the map tile is centred: the first cluster, else 0, 0.
    Q_PROPERTY(double mapLatitude READ mapLatitude NOTIFY mapClustersChanged)
    Q_PROPERTY(double mapLongitude READ mapLongitude NOTIFY mapClustersChanged)
    Q_PROPERTY(double mapSpan READ mapSpan CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The busy indicator: only once a load has run for loadingSignDelay, so that a quick one never
    // flashes it.
    Q_PROPERTY(bool showsLoadingSign READ showsLoadingSign NOTIFY loadingSignChanged)
    // The line above the list while no load has succeeded yet and the last one failed.
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY loadErrorChanged)
    // The pages on the navigation stack, outermost first: a key that tells routes apart, and a title.
    Q_PROPERTY(QStringList pathKeys READ pathKeys NOTIFY pathChanged)
    Q_PROPERTY(QStringList pathTitles READ pathTitles NOTIFY pathChanged)
    Q_PROPERTY(bool showingCreateAlbum READ showingCreateAlbum WRITE setShowingCreateAlbum NOTIFY createAlbumChanged)
    Q_PROPERTY(QString newAlbumName READ newAlbumNameText WRITE setNewAlbumName NOTIFY createAlbumChanged)
    Q_PROPERTY(QString createAlbumError READ createAlbumErrorText NOTIFY createAlbumChanged)
    // Create is offered only for a name with more than white space.
    Q_PROPERTY(bool canCreateAlbum READ canCreateAlbum NOTIFY createAlbumChanged)
    // The window's phase, which the album screens' drag-to-select follows.
    Q_PROPERTY(kestrune::ScenePhases::ScenePhase scenePhase READ scenePhase NOTIFY scenePhaseChanged)
    // The pages of the recent uploads and of the created links.
    Q_PROPERTY(kestrune::LibraryMediaListModel* recentList READ recentList CONSTANT)
    Q_PROPERTY(kestrune::CreatedLinksListModel* links READ links CONSTANT)
    // The Settings sheet while it is shown, else null.
    Q_PROPERTY(kestrune::LibrarySettingsModel* settings READ settings NOTIFY settingsChanged)
    // Whether an album screen asks for the metadata sheet, and for which item.
    Q_PROPERTY(bool showingMetadata READ showingMetadata NOTIFY metadataChanged)
    Q_PROPERTY(QVariant metadataShareItem READ metadataShareItem NOTIFY metadataChanged)

public:
    // What the people section shows.
    enum class PeopleState { RecognitionOff, NoPeople, NoPeopleIndexable, People };
    Q_ENUM(PeopleState)
    // What a page on the stack shows, after its route.
    enum class RouteKind { PersonalAlbum, SharedAlbum, Recent, Links, Map, People };
    Q_ENUM(RouteKind)
    // The span the map tile shows around its centre, in degrees.
    static constexpr double mapTileSpan = 0.32;

    // The world the map tile shows, asked for once per load.
    static constexpr double worldNorth = 90, worldSouth = -90, worldEast = 180, worldWest = -180, worldZoom = 3;
    static constexpr std::chrono::milliseconds loadingSignDelay{300};

    // `steps` runs the delayed steps of the page (its busy indicator) and of its screens (the map's
    // rest); none: the model's own, on the event loop. Everything given must outlive the model.
    CollectionsRootModel(ShareLibrary& share, SceneRestorationModel& restoration,
                            ImmersivePresenting& presenter, DelayedStepScheduler* steps = nullptr,
                            QObject* parent = nullptr);
    ~CollectionsRootModel() override;

    // ---- Loading ----
    // The page is shown: the first time, while connected, it loads. Until then a connection
    // waits for it too.
    Q_INVOKABLE void appear();
    // Loads the library's albums, links, recent uploads and people in one step: nothing while
    // signed out or while a load runs.
    Q_INVOKABLE void load();
    // The user asks to sign in; the window presents its sign-in sheet.
    Q_INVOKABLE void requestSignIn() { Q_EMIT signInRequested(); }
    // A newer identity has its own page: the answers still on their way reach nothing here, and
    // nothing more is loaded or written to the window's snapshot.
    void retire();

    // ---- Navigation ----
    const std::vector<CollectionRoute>& collectionPath() const { return state_.collectionPath; }
    // The user moved the stack; written to the snapshot once the path was restored.
    void setCollectionPath(std::vector<CollectionRoute> path);
    void push(CollectionRoute route);
    // Opens the album of a row of `albums`.
    Q_INVOKABLE void openAlbum(int row);
    // Leaves the top page; nothing at the root.
    Q_INVOKABLE void goBack();
    // What the stack does to follow the path, given its route pages' keys and titles, bottom first
    // (CollectionsRouteStack): {keep: how many route pages stay, retitle: [{index, title}] for
    // those that stay under a new title, push: [{routeKey, routeKind, pageTitle}] in order}.
    Q_INVOKABLE QVariantMap stackChange(const QStringList& stackKeys, const QStringList& stackTitles) const;
    static RouteKind routeKind(const CollectionRoute& route);
    // The map screen's model for the page `owner`, which owns it: it lives as long as the page.
    Q_INVOKABLE kestrune::LibraryMapModel* makeMapModel(QObject* owner);

    // ---- Screens ----
    // The screen model of the personal album of a route key ("personalAlbum:" + id), owned by
    // `owner`, the route's page; null for another route.
    Q_INVOKABLE kestrune::PersonalAlbumModel* makePersonalAlbum(const QString& routeKey, QObject* owner);
    // The screen model of the shared album of a route key ("sharedAlbum:" + id), owned by `owner`;
    // null when no album-like space of the sharing model has that id.
    Q_INVOKABLE kestrune::SharedAlbumModel* makeSharedAlbum(const QString& routeKey, QObject* owner);
    // Whether a window shows the metadata sheet the album screens ask for; until one does, their
    // "Metadata" is unavailable.
    void setCanShowMetadata(bool can);
    bool showingMetadata() const { return metadataAlbum_ != nullptr; }
    QVariant metadataShareItem() const;
    // The sheet closed: its album screen stops showing it.
    Q_INVOKABLE void dismissMetadata();
    ScenePhase scenePhase() const { return scenePhase_; }
    // The window hands its phase on.
    void setScenePhase(ScenePhase phase);
    // Opens the destination of a row of `pinned`.
    Q_INVOKABLE void openPinned(int row);
    Q_INVOKABLE void openPeople() { push(CollectionRoute::people()); }

    // ---- The list ----
    // The edge of the square tiles for a window content `width` wide.
    Q_INVOKABLE double tileSide(double width) const;
    // Asks the server to look for faces again; its outcome is not shown.
    Q_INVOKABLE void indexNow();
    // The People screen's model, given what this page loaded; each screen shown asks anew.
    Q_INVOKABLE kestrune::PeopleModel* openPeopleModel();
    bool pinnedExpanded() const { return state_.pinnedExpanded; }
    void setPinnedExpanded(bool expanded);
    bool albumsExpanded() const { return state_.albumsExpanded; }
    void setAlbumsExpanded(bool expanded);
    bool peopleExpanded() const { return state_.peopleExpanded; }
    void setPeopleExpanded(bool expanded);
    CollectionsAlbumListModel* pinned() { return &pinned_; }
    PeopleListModel* peopleStrip() { return &peopleStrip_; }
    PeopleState peopleState() const;
    static double mapSpan() { return mapTileSpan; }
    double mapLatitude() const { return state_.mapClusters.empty() ? 0 : state_.mapClusters.front().latitude; }
    double mapLongitude() const { return state_.mapClusters.empty() ? 0 : state_.mapClusters.front().longitude; }

    // ---- The "New Personal Album" dialog ----
    // Opens it empty, without the last error.
    Q_INVOKABLE void beginCreateAlbum();
    // Closes it and creates the album from the typed name. A failure opens it again with the name
    // and the error; when the server may have made the album all the same, the list is loaded
    // first so that it shows.
    Q_INVOKABLE void createAlbum();
    Q_INVOKABLE void cancelCreateAlbum();
    bool showingCreateAlbum() const { return state_.showingCreateAlbum; }
    void setShowingCreateAlbum(bool showing);
    const std::string& newAlbumName() const { return state_.newAlbumName; }
    void setNewAlbumName(const QString& name) { setNewAlbumName(name.toStdString()); }
    void setNewAlbumName(std::string name);
    const std::optional<std::string>& createAlbumError() const { return state_.createAlbumError; }
    bool canCreateAlbum() const;

    // ---- The Settings sheet ----
    // Shows it with the preferences of the last load (none before one succeeded).
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings();
    bool showingSettings() const { return state_.showingSettings; }
    LibrarySettingsModel* settings() const { return settings_; }

    // ---- State ----
    const CollectionsRootState& state() const { return state_; }
    ShareSession* shareModel() const;
    CollectionsAlbumListModel* albums() { return &albums_; }
    LibraryMediaListModel* recentList() { return &recentList_; }
    CreatedLinksListModel* links() { return &links_; }
    ImmersivePresenting& presenter() const { return presenter_; }
    bool loading() const { return state_.loading; }
    bool showsLoadingSign() const { return loadingSign_.shown(); }
    const std::optional<std::string>& loadError() const { return loadError_; }
    QString loadErrorText() const { return loadError_ ? QString::fromStdString(*loadError_) : QString(); }
    bool hasLoadError() const { return loadError_.has_value(); }
    QStringList pathKeys() const;
    QStringList pathTitles() const;
    QString newAlbumNameText() const { return QString::fromStdString(state_.newAlbumName); }
    QString createAlbumErrorText() const;
    // A route's page title: the album's or space's name, or the list's own.
    std::string title(const CollectionRoute& route) const;

Q_SIGNALS:
    void loadingChanged();
    void loadingSignChanged();
    void loadErrorChanged();
    void pathChanged();
    void createAlbumChanged();
    // bootstrap, links, recent, people: stored together.
    void libraryChanged();
    void coversChanged();
    void mapClustersChanged();
    void signInRequested();
    void scenePhaseChanged();
    void metadataChanged();
    void settingsChanged();
    void sectionsChanged();

private:
    void step(const std::shared_ptr<CollectionsLoad>& load);
    void finish(const std::shared_ptr<CollectionsLoad>& load);
    void restoreAfterLoad();
    void restorePath(const std::vector<CollectionRoute>& path);
    void snapshotChanged();
    void connectionChanged();
    void loadCovers(std::vector<ZorvanePersonalAlbum> albums, std::uint64_t generation);
    // The path's route of that key and kind.
    std::optional<CollectionRoute> pathRoute(const QString& routeKey, CollectionRoute::Kind kind) const;
    // An album screen made for a page: owned by it, following the window's scene phase.
    void adoptAlbumScreen(AlbumGridModel& album);
    // Asks for as many covers as the run allows; stores them all once it has finished.
    void askForCovers(std::shared_ptr<PersonalAlbumCoverLoad> run);
    void loadMapClusters(std::uint64_t generation);
    void updateAlbums();
    void updateLists();
    void setLoading(bool loading);
    void setLoadError(std::optional<std::string> text);
    void setCreateAlbumError(std::optional<std::string> text);
    bool isAccountCurrent(std::uint64_t generation) const;
    void writeSnapshot(const std::function<void(SceneSnapshot&)>& mutation);

    ShareLibrary& share_;
    SceneRestorationModel& restoration_;
    ImmersivePresenting& presenter_;
    std::unique_ptr<DelayedStepScheduler> ownSteps_;
    DelayedStepScheduler& steps_;
    // The busy indicator's rule, on steps_.
    DelayedStep loadingSignStep_;
    DelayedBusySign loadingSign_;
    // The map screens made for this identity's pages; retired with it.
    QList<QPointer<LibraryMapModel>> mapModels_;
    CollectionsAlbumListModel albums_;
    LibraryMediaListModel recentList_;
    CreatedLinksListModel links_;
    QPointer<LibrarySettingsModel> settings_;
    bool canShowMetadata_ = false;
    // The album screens made for this identity's pages, and the one whose metadata sheet shows.
    QList<QPointer<AlbumGridModel>> albumScreens_;
    QPointer<AlbumGridModel> metadataAlbum_;
    CollectionsAlbumListModel pinned_;
    // The shortcut of each of pinned_'s rows, row by row.
    std::vector<PinnedDestination> pinnedShown_;
    PeopleListModel peopleStrip_;
    PeopleModel* peopleModel_ = nullptr;
    CollectionsRootState state_;
    std::optional<std::string> loadError_;
    bool appeared_ = false;
    ScenePhase scenePhase_ = ScenePhase::active;
    bool retired_ = false;
    bool wasConnected_ = false;
    // After an album creation whose outcome is unknown, the dialog opens again once the load ends.
    bool reopenCreateAfterLoad_ = false;
    std::uint64_t loadNumber_ = 0;
    // The snapshot's path as last seen: only a change of it is news.
    std::vector<CollectionRoute> seenSnapshotPath_;
    // The runs under way; answers of any other are dropped.
    std::shared_ptr<CollectionsLoad> load_;
    std::shared_ptr<PersonalAlbumCoverLoad> covers_;
};

}  // namespace kestrune
