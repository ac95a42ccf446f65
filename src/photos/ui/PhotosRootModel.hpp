#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "photos/LibraryAlbumFilter.hpp"
#include "photos/PhotoColumnZoom.hpp"
#include "photos/PhotoWheelZoom.hpp"
#include "photos/ui/ImmersivePresenting.hpp"
#include "photos/ui/PhotoSelectionBinding.hpp"
#include "photos/ui/PhotosItemActions.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "photos/ui/PhotosTopBarModel.hpp"
#include "photos/ui/PhotosUploadModel.hpp"
#include "platform/ui/OperationRunner.hpp"
#include "platform/ui/ScenePhase.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneLibraryMediaFilter.hpp"
#include "share-client/ZorvaneLibraryPhotosPage.hpp"
#include "share-client/ZorvaneLibrarySort.hpp"
#include "share-client/ZorvaneLibraryUploadTarget.hpp"
#include "share-client/ZorvaneShareCreatedDownloadLink.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-model/ui/ShareResult.hpp"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

class ShareLibrary;
class ShareSession;
class UserDefaults;

// The Photos page of one window for one library identity (account generation and presentation
// revision): the signed-in library's items and bootstrap, sort and media filter, the account's
// album filter, the columns, the selection, what the page presents, and the loading of it all.
// A new identity makes a new model, so nothing here outlives an account. Main thread only.
class PhotosRootModel : public QObject, public PhotoSelectionBinding {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareSession.hpp")
    Q_INTERFACES(kestrune::PhotoSelectionBinding)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's model")
    Q_PROPERTY(kestrune::ShareSession* shareModel READ shareModel CONSTANT)
    Q_PROPERTY(kestrune::PhotosItemListModel* cells READ cells CONSTANT)
    // What an item's menu offers and does.
    Q_PROPERTY(kestrune::PhotosItemActions* itemActions READ itemActions CONSTANT)
    // The row of controls over the grid.
    Q_PROPERTY(kestrune::PhotosTopBarModel* topBar READ topBar CONSTANT)
    // The add button's upload: the destination sheet and the picker.
    Q_PROPERTY(kestrune::PhotosUploadModel* upload READ upload CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    // The busy indicator: the first load runs and there is nothing to show yet.
    Q_PROPERTY(bool showsFirstLoad READ showsFirstLoad NOTIFY contentStateChanged)
    // "No photos to show.": a load succeeded and the library is empty.
    Q_PROPERTY(bool showsEmptyLibrary READ showsEmptyLibrary NOTIFY contentStateChanged)
    Q_PROPERTY(QString sort READ sortText NOTIFY sortChanged)
    Q_PROPERTY(QString filter READ filterText NOTIFY filterChanged)
    Q_PROPERTY(QStringList albumFilter READ albumFilterList NOTIFY albumFilterChanged)
    Q_PROPERTY(bool albumFilterUnsupported READ albumFilterUnsupported NOTIFY albumFilterUnsupportedChanged)
    Q_PROPERTY(double settledColumns READ settledColumns NOTIFY columnsChanged)
    Q_PROPERTY(int columns READ columns NOTIFY columnsChanged)
    Q_PROPERTY(bool ignoresTaps READ ignoresTaps NOTIFY columnsChanged)
    // The grid's layout for the page's width: the side of a cell, which follows the fractional
    // columns while a pinch runs (a row of the whole count can then be wider than the page), and
    // the gap.
    Q_PROPERTY(double cellSide READ cellSide NOTIFY columnsChanged)
    Q_PROPERTY(double cellSpacing READ cellSpacing CONSTANT)
    // How long the grid eases towards the columns a settle springs to; 0: it jumps.
    // Announced before the new sizes, so the grid eases them with the spring they come with.
    Q_PROPERTY(int settleMilliseconds READ settleMilliseconds NOTIFY settleAnimationChanged)
    // Pinch and Ctrl+wheel zoom take part: outside selection mode, with no item of this grid viewed.
    Q_PROPERTY(bool acceptsPinch READ acceptsPinch NOTIFY interactionChanged)
    // Drag-to-select takes part: in selection mode, the window active, no item of this grid viewed.
    Q_PROPERTY(bool selectionInteractionEnabled READ selectionInteractionEnabled NOTIFY interactionChanged)
    Q_PROPERTY(QStringList selectionOrder READ selectionOrderList NOTIFY itemsChanged)
    Q_PROPERTY(bool selecting READ selecting WRITE setSelecting NOTIFY selectingChanged)
    Q_PROPERTY(QStringList selected READ selectedList NOTIFY selectedChanged)
    Q_PROPERTY(bool selectionDragActive READ selectionDragActive WRITE setSelectionDragActive NOTIFY
                   selectionDragActiveChanged)
    Q_PROPERTY(bool viewerPresenting READ viewerPresenting NOTIFY viewerPresentingChanged)
    // The window's viewer, for the grid's hooks.
    Q_PROPERTY(kestrune::ImmersivePresenting* presenter READ presenter CONSTANT)
    // The window's content area, where the viewer's fallback origin is centred.
    Q_PROPERTY(QSizeF contentSize READ contentSize NOTIFY contentSizeChanged)
    Q_PROPERTY(bool showingAlbumFilter READ showingAlbumFilter WRITE setShowingAlbumFilter NOTIFY presentationChanged)
    Q_PROPERTY(bool showingTargetPicker READ showingTargetPicker WRITE setShowingTargetPicker NOTIFY presentationChanged)
    Q_PROPERTY(bool showingPhotoPicker READ showingPhotoPicker WRITE setShowingPhotoPicker NOTIFY presentationChanged)
    Q_PROPERTY(bool isShowingContextMetadata READ isShowingContextMetadata WRITE setShowingContextMetadata NOTIFY
                   presentationChanged)
    Q_PROPERTY(bool isShowingContextShare READ isShowingContextShare WRITE setShowingContextShare NOTIFY
                   presentationChanged)
    Q_PROPERTY(QString createdLinkURL READ createdLinkURL NOTIFY presentationChanged)
    Q_PROPERTY(QString targetTitle READ targetTitle NOTIFY targetChanged)
    // The window's restoration and phase, which the grid's position follows.
    Q_PROPERTY(kestrune::SceneRestorationModel* restoration READ restoration CONSTANT)
    Q_PROPERTY(kestrune::ScenePhases::ScenePhase scenePhase READ scenePhase NOTIFY scenePhaseChanged)

public:
    // The grid's key: its viewer scope, its position key and the viewer's restoration key.
    static constexpr const char* gridKey = "photos";

    // `scheduler` runs the columns' delayed steps; none: the model's own, on the event loop.
    // Everything given must outlive the model.
    PhotosRootModel(ShareLibrary& share, SceneRestorationModel& restoration,
                       ImmersivePresenting& presenter, UserDefaults& defaults,
                       DelayedStepScheduler* scheduler = nullptr, QObject* parent = nullptr);
    ~PhotosRootModel() override;

    // ---- Loading ----
    // The one way the page loads: nothing while signed out; while a load runs, one more after it,
    // however many requests arrive meanwhile.
    Q_INVOKABLE void requestReload();
    // The page appeared: loads when signed in with nothing loaded yet.
    Q_INVOKABLE void appear();
    // Limits the page to these albums (tokens), stores them for the account and reloads.
    void applyAlbumFilter(const LibraryAlbumFilter& tokens);
    Q_INVOKABLE void applyAlbumFilter(const QStringList& tokens);
    // The order or media filter chosen: unless it is already the page's, it is recorded for the
    // window, stored on the server while signed in, and the page reloads.
    void chooseSort(ZorvaneLibrarySort sort);
    void chooseFilter(ZorvaneLibraryMediaFilter filter);

    // The user asks to sign in; the window presents its sign-in sheet.
    Q_INVOKABLE void requestSignIn() { Q_EMIT signInRequested(); }

    // ---- Upload destinations ----
    std::vector<ZorvaneLibraryUploadTarget> uploadTargets() const;
    std::optional<ZorvaneLibraryUploadTarget> defaultUploadTarget() const;
    // The upload destination sheet, opened on the default destination.
    void beginUpload() { upload_.open(); }
    void setTarget(std::optional<ZorvaneLibraryUploadTarget> target);

    // ---- Viewer ----
    // Opens the viewer on the item: from its cell's frame, from a square in the middle of the
    // window when the cell reported none, or without origin when restoring. Nothing while a
    // viewer is up or for an item no longer listed.
    void openViewer(const ZorvaneShareItem& item, bool fromRestoration);
    Q_INVOKABLE void openViewer(const QString& itemID);

    // ---- Columns ----
    PhotoColumnZoom& columnZoom() { return zoom_; }
    // The shown tab was chosen again: back to 5 columns and the newest item.
    Q_INVOKABLE void reselect();
    // A pinch's live magnification, and its end with the last one.
    Q_INVOKABLE void pinchChanged(double scale);
    Q_INVOKABLE void pinchEnded(double scale);
    // Ctrl+wheel: `angleDelta` in eighths of a degree, positive away from the user (zoom in).
    Q_INVOKABLE void wheelZoom(int angleDelta);
    // Ctrl+minus (+1 column) and Ctrl+plus (-1), settled at once.
    Q_INVOKABLE void stepColumns(int delta);

    // ---- Cells ----
    // A cell's single tap: ignored around a zoom and during a range drag; toggles the item in
    // selection mode; otherwise opens the viewer on it.
    Q_INVOKABLE void tapItem(const QString& itemID);
    // Whether the item's menu may open: never on a selected cell in selection mode, nor during a
    // range drag.
    Q_INVOKABLE bool contextMenuAllowed(const QString& itemID) const;
    // A cell came into being: the thumbnails around it are warmed, as far as the columns reach.
    Q_INVOKABLE void cellAppeared(const QString& itemID);
    // Written by drag-to-select.
    Q_INVOKABLE void setSelectedIDs(const QStringList& ids);

    // How a cell's appearance warms thumbnails; the process-wide prefetcher unless replaced.
    using Prefetch =
        std::function<void(const std::string& around, const std::vector<ZorvaneShareItem>& items, std::int64_t radius)>;
    void setPrefetch(Prefetch prefetch) { prefetch_ = std::move(prefetch); }

    // ---- State ----
    ShareSession* shareModel() const;
    PhotosItemListModel* cells() { return &cells_; }
    PhotosItemActions* itemActions() { return &actions_; }
    PhotosTopBarModel* topBar() { return &topBar_; }
    PhotosUploadModel* upload() { return &upload_; }
    const std::vector<ZorvaneShareItem>& items() const { return cells_.items(); }
    int itemCount() const { return int(items().size()); }
    const std::optional<ZorvaneLibraryBootstrap>& bootstrap() const { return bootstrap_; }
    ZorvaneLibrarySort sort() const { return sort_; }
    ZorvaneLibraryMediaFilter filter() const { return filter_; }
    const LibraryAlbumFilter& albumFilterTokens() const { return albumFilter_; }
    const std::optional<std::string>& albumFilterAccountID() const { return albumFilterAccountID_; }
    bool albumFilterUnsupported() const { return albumFilterUnsupported_; }
    bool loading() const { return loading_; }
    bool reloadPending() const { return reloadPending_; }
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> text);
    bool selecting() const { return selecting_; }
    void setSelecting(bool selecting);
    const std::set<std::string>& selected() const { return selected_; }
    void setSelected(std::set<std::string> selected);
    const std::vector<std::string>& selectionOrder() const { return cells_.ids(); }
    bool selectionDragActive() const { return selectionDragActive_; }
    void setSelectionDragActive(bool active);

    // ---- Drag-to-select's access to the selection ----
    const std::set<std::string>& currentSelection() const override { return selected_; }
    void applySelectionChange(const PhotoRangeSelection::Change& change) override;
    const std::optional<ZorvaneLibraryUploadTarget>& target() const { return target_; }
    const std::optional<ZorvaneShareCreatedDownloadLink>& createdLink() const { return createdLink_; }
    void setCreatedLink(std::optional<ZorvaneShareCreatedDownloadLink> link);
    const std::optional<ZorvaneShareItem>& contextAddToOtherAlbumItem() const { return contextAddToOtherAlbumItem_; }
    void setContextAddToOtherAlbumItem(std::optional<ZorvaneShareItem> item);

    QString errorText() const { return error_ ? QString::fromStdString(*error_) : QString(); }
    bool hasError() const { return error_.has_value(); }
    bool showsFirstLoad() const { return loading_ && items().empty(); }
    bool showsEmptyLibrary() const { return loadedOnce_ && !loading_ && items().empty() && !error_; }
    QString sortText() const;
    QString filterText() const;
    QStringList albumFilterList() const;
    double settledColumns() const { return zoom_.settledColumns(); }
    int columns() const;
    bool ignoresTaps() const { return zoom_.ignoresTaps(); }
    double cellSide() const { return metrics().cellSide; }
    double cellSpacing() const { return PhotoGridMetrics::spacingPoints; }
    int settleMilliseconds() const;
    bool acceptsPinch() const { return zoom_.acceptsPinch(selecting_); }
    bool selectionInteractionEnabled() const {
        return selecting_ && scenePhase_ == ScenePhase::active && !viewerPresenting();
    }
    QStringList selectionOrderList() const { return cells_.idList(); }
    QStringList selectedList() const;
    bool viewerPresenting() const { return presenter_.isPresenting(gridKey); }
    ImmersivePresenting* presenter() const { return &presenter_; }
    QSizeF contentSize() const { return contentSize_; }
    void setContentSize(QSizeF size);
    Q_INVOKABLE void setContentArea(double width, double height) { setContentSize({width, height}); }
    bool showingAlbumFilter() const { return showingAlbumFilter_; }
    void setShowingAlbumFilter(bool showing);
    bool showingTargetPicker() const { return showingTargetPicker_; }
    void setShowingTargetPicker(bool showing);
    bool showingPhotoPicker() const { return showingPhotoPicker_; }
    void setShowingPhotoPicker(bool showing);
    bool isShowingContextMetadata() const { return isShowingContextMetadata_; }
    void setShowingContextMetadata(bool showing);
    bool isShowingContextShare() const { return isShowingContextShare_; }
    void setShowingContextShare(bool showing);
    QString createdLinkURL() const;
    QString targetTitle() const;
    SceneRestorationModel* restoration() const { return &restoration_; }
    ScenePhase scenePhase() const { return scenePhase_; }
    // The window hands its phase on, to the page of each identity.
    void setScenePhase(ScenePhase phase);

Q_SIGNALS:
    void itemsChanged();
    void loadingChanged();
    void errorChanged();
    void contentStateChanged();
    void sortChanged();
    void filterChanged();
    void albumFilterChanged();
    void albumFilterUnsupportedChanged();
    void settleAnimationChanged();
    void columnsChanged();
    void selectingChanged();
    void selectedChanged();
    void selectionDragActiveChanged();
    void viewerPresentingChanged();
    void contentSizeChanged();
    void interactionChanged();
    void presentationChanged();
    void targetChanged();
    void bootstrapChanged();
    void signInRequested();
    // The columns' reset asks the grid to bring the newest item to its bottom edge.
    void scrollToItemRequested(const QString& itemID, int durationMilliseconds);
    void scenePhaseChanged();

private:
    struct Reload;

    void reload();
    void bootstrapArrived(const std::shared_ptr<Reload>& run, ShareResult<ZorvaneLibraryBootstrap> result);
    void pageArrived(const std::shared_ptr<Reload>& run, bool second, ShareResult<ZorvaneLibraryPhotosPage> result);
    void applyWhenReady(const std::shared_ptr<Reload>& run);
    void apply(const std::shared_ptr<Reload>& run, ZorvaneLibraryPhotosPage page);
    // The page's list made ready off the main thread arrived: the load goes on with it.
    void applyListing(const std::shared_ptr<Reload>& run, PhotosItemListModel::Listing listing,
                      std::optional<std::set<std::string>> appliedAlbums);
    void fail(const std::shared_ptr<Reload>& run, const std::exception_ptr& error);
    // Step 13: the run ends; `loading` falls only while the account is the run's.
    void finish(const std::shared_ptr<Reload>& run);
    bool isCurrent(const std::shared_ptr<Reload>& run) const { return run_ == run; }
    bool isGenerationCurrent(const Reload& run) const;
    void restoreViewedItem();
    void connectionChanged();
    void setItems(std::vector<ZorvaneShareItem> items);
    void setListing(PhotosItemListModel::Listing listing);
    void setLoading(bool loading);
    void setSort(ZorvaneLibrarySort sort);
    void setFilter(ZorvaneLibraryMediaFilter filter);
    void setAlbumFilter(LibraryAlbumFilter filter);
    void setAlbumFilterUnsupported(bool unsupported);
    void setBootstrap(std::optional<ZorvaneLibraryBootstrap> bootstrap);
    void columnsMoved();
    PhotoGridMetrics metrics() const;
    void updatePlaceholders();
    void writeSnapshot(const std::function<void(SceneSnapshot&)>& mutation);
    // Stores the one changed preference on the server, then reloads; signed out, only reloads.
    void preferenceChosen(bool send, std::optional<ZorvaneLibrarySort> sort,
                          std::optional<ZorvaneLibraryMediaFilter> filter);

    ShareLibrary& share_;
    SceneRestorationModel& restoration_;
    ImmersivePresenting& presenter_;
    UserDefaults& defaults_;
    std::unique_ptr<DelayedStepScheduler> ownScheduler_;
    PhotosItemListModel cells_;

    bool didRestoreSettings_ = false;
    bool didRestoreViewedPhoto_ = false;
    std::optional<ZorvaneLibraryBootstrap> bootstrap_;
    ZorvaneLibrarySort sort_ = ZorvaneLibrarySort::capture;
    ZorvaneLibraryMediaFilter filter_ = ZorvaneLibraryMediaFilter::all;
    LibraryAlbumFilter albumFilter_;
    std::optional<std::string> albumFilterAccountID_;
    bool albumFilterUnsupported_ = false;
    bool showingAlbumFilter_ = false;
    bool reloadPending_ = false;
    bool selecting_ = false;
    std::set<std::string> selected_;
    Prefetch prefetch_;
    bool selectionDragActive_ = false;
    bool showingTargetPicker_ = false;
    bool showingPhotoPicker_ = false;
    std::optional<ZorvaneLibraryUploadTarget> target_;
    std::optional<ZorvaneShareCreatedDownloadLink> createdLink_;
    bool isShowingContextMetadata_ = false;
    bool isShowingContextShare_ = false;
    std::optional<ZorvaneShareItem> contextAddToOtherAlbumItem_;
    bool loading_ = false;
    std::optional<std::string> error_;
    // A load has been applied: an empty list is then the library's, not one still to come.
    bool loadedOnce_ = false;
    QSizeF contentSize_;
    ScenePhase scenePhase_ = ScenePhase::active;
    double writtenColumns_ = 0;
    bool wasConnected_ = false;
    bool wasPresenting_ = false;
    // The load under way; answers of any other are dropped.
    std::shared_ptr<Reload> run_;
    PhotosItemActions actions_;
    PhotosTopBarModel topBar_;
    PhotosUploadModel upload_;

    // Makes a loaded list ready to show, and lets go of a replaced one, off the main thread. Its
    // workers touch nothing of the model; their answers are dropped once it goes.
    OperationRunner listings_{*this};

    // Last: its delayed steps call back into the model, so they are voided before anything else goes.
    PhotoColumnZoom zoom_;
    PhotoWheelZoom wheel_;
};

}  // namespace kestrune
