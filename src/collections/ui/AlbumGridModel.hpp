#pragma once

#include "collections/AlbumGridRules.hpp"
#include "photos/ui/ImmersivePresenting.hpp"
#include "photos/ui/LibraryUploadPicker.hpp"
#include "photos/ui/PhotoSelectionBinding.hpp"
#include "photos/ui/PhotosItemActions.hpp"
#include "photos/ui/PhotosItemActionsHost.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "platform/ui/ScenePhase.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "share-client/ZorvaneLibraryMediaFilter.hpp"
#include "share-client/ZorvaneLibraryUploadTarget.hpp"
#include "share-client/ZorvaneLibrarySort.hpp"
#include "share-client/ZorvaneShareCreatedDownloadLink.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

class ShareLibrary;
class ShareSession;
class LibraryPickerModel;
class PhotoLibrary;

// What the personal and the shared album screens share: the album's items as its four-column grid
// shows them (each id once, no folders, the screen's sort and media filter), the selection and
// drag-to-select, the title, the error line, taps, the item menu, the created link and the hand-off
// to the window's viewer, the selection's actions and the upload from the photo library. A screen
// gives the items, its name and scope, its reload and where its rules differ. Owned by the
// screen's page; main thread only.
class AlbumGridModel : public QObject, public PhotoSelectionBinding, public PhotosItemActionsHost {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareSession.hpp")
    Q_INTERFACES(kestrune::PhotoSelectionBinding)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the album screen's model")
    Q_PROPERTY(kestrune::ShareSession* shareModel READ shareModel CONSTANT)
    Q_PROPERTY(kestrune::PhotosItemListModel* cells READ cells CONSTANT)
    Q_PROPERTY(QString gridScope READ gridScopeText CONSTANT)
    Q_PROPERTY(QString title READ titleText NOTIFY titleChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool showsFirstLoad READ showsFirstLoad NOTIFY contentStateChanged)
    // "No items to show.": a load ended and nothing is shown.
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY contentStateChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)
    // Rows of the toolbar's "Sort" and "Media Type" pickers.
    Q_PROPERTY(int sortRow READ sortRow NOTIFY sortChanged)
    Q_PROPERTY(int filterRow READ filterRow NOTIFY sortChanged)
    Q_PROPERTY(QStringList selectionOrder READ selectionOrderList NOTIFY itemsChanged)
    Q_PROPERTY(bool selecting READ selecting WRITE setSelecting NOTIFY selectingChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedChanged)
    Q_PROPERTY(bool selectionDragActive READ selectionDragActive WRITE setSelectionDragActive NOTIFY
                   selectionDragActiveChanged)
    // Drag-to-select takes part: in selection mode, the window active, no viewer transition queued.
    Q_PROPERTY(bool selectionInteractionEnabled READ selectionInteractionEnabled NOTIFY interactionChanged)
    Q_PROPERTY(kestrune::ScenePhases::ScenePhase scenePhase READ scenePhase WRITE setScenePhase NOTIFY
                   scenePhaseChanged)
    Q_PROPERTY(kestrune::ImmersivePresenting* presenter READ presenter CONSTANT)
    Q_PROPERTY(kestrune::SceneRestorationModel* restoration READ restoration CONSTANT)
    Q_PROPERTY(QString createdLinkURL READ createdLinkURL NOTIFY createdLinkChanged)
    // The item menu's entries, shared with the Photos grid.
    Q_PROPERTY(kestrune::PhotosItemActions* itemActions READ itemActions CONSTANT)
    Q_PROPERTY(bool isShowingContextMetadata READ isShowingContextMetadata NOTIFY presentationChanged)
    // Save to Photos runs as the sharing model's one operation: unavailable while another runs.
    Q_PROPERTY(bool canSaveToPhotos READ canSaveToPhotos NOTIFY busyChanged)
    Q_PROPERTY(bool showingPhotoPicker READ showingPhotoPicker NOTIFY presentationChanged)
    // None until the picker is first needed.
    Q_PROPERTY(kestrune::LibraryPhotoAssetPicker* picker READ picker NOTIFY pickerChanged)
    // The shared album's own entries: "Add to Personal Album", and the owner's and editor's cover
    // and delete.
    Q_PROPERTY(bool offersPersonalAlbums READ offersPersonalAlbums CONSTANT)
    Q_PROPERTY(bool offersOwnerEntries READ offersOwnerEntries CONSTANT)
    // The cover and the shared album's refresh run as the sharing model's one operation.
    Q_PROPERTY(bool canSetAlbumCover READ canSetAlbumCover NOTIFY busyChanged)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY busyChanged)

public:
    // How long a link made from an album stays valid: 7 days.
    static constexpr std::int64_t linkLifetimeSeconds = 604800;

    // Everything given must outlive the model.
    AlbumGridModel(ShareLibrary& share, SceneRestorationModel& restoration,
                      ImmersivePresenting& presenter, std::string gridScope, QObject* parent = nullptr);
    ~AlbumGridModel() override;

    // The library the picker shows: the process's own unless set (tests hand in theirs), which
    // must outlive the model. Set it before the picker is first needed.
    void setPhotoLibrary(const PhotoLibrary& library) { uploadPicker_.setPhotoLibrary(library); }

    // ---- The screen's own ----
    virtual std::string albumName() const = 0;
    virtual bool canAdd() const { return false; }
    // The screen came on screen.
    Q_INVOKABLE virtual void appear() = 0;
    // Toolbar's Refresh and the viewer's deletion.
    Q_INVOKABLE virtual void refresh() = 0;
    virtual bool canRefresh() const { return true; }
    virtual bool offersPersonalAlbums() const { return false; }
    virtual bool offersOwnerEntries() const { return false; }
    bool canSetAlbumCover() const { return offersOwnerEntries() && canSaveToPhotos(); }
    Q_INVOKABLE virtual void setAlbumCover(const QString& itemID) { (void)itemID; }
    // Asks before deleting.
    Q_INVOKABLE virtual void requestDelete(const QString& itemID) { (void)itemID; }

    // ---- Toolbar ----
    Q_INVOKABLE void chooseSort(int row);
    Q_INVOKABLE void chooseFilter(int row);
    // Select/Done: leaving selection mode empties the selection.
    Q_INVOKABLE void toggleSelecting();

    // ---- Cells ----
    Q_INVOKABLE void tapItem(const QString& itemID);
    // Space on the focused cell: toggles it in selection mode, and nothing else.
    Q_INVOKABLE void toggleItem(const QString& itemID);
    Q_INVOKABLE bool contextMenuAllowed(const QString& itemID) const;

    // ---- Viewer ----
    // Nothing while a viewer transition is queued, or for an item not shown.
    void openViewer(const std::string& itemID, bool fromRestoration);
    // Once per screen, the first time it has items: the item the viewer last showed for this
    // grid, when it is still shown.
    void restoreViewerIfNeeded();
    // The viewer's fallback origin is centred in the window's content area.
    Q_INVOKABLE void setContentArea(double width, double height) { contentSize_ = QSizeF(width, height); }

    // ---- Item menu ----
    Q_INVOKABLE void createDownloadLink(const QString& itemID) { actions_.createDownloadLink(itemID); }
    Q_INVOKABLE void copyCreatedLink() { actions_.copyCreatedLink(); }
    Q_INVOKABLE void dismissCreatedLink() { actions_.dismissCreatedLink(); }

    // ---- Selection actions ----
    // The selected items in display order, saved to the photo library; those that failed stay
    // selected, and selection mode ends when none did.
    Q_INVOKABLE void saveSelectionToPhotos();
    // One link for the selection, labelled with the album's name; on success selection mode ends.
    Q_INVOKABLE void createAnonymousLink();

    // ---- Upload from the photo library ----
    // The toolbar's add button: the picker, up to 200 items.
    Q_INVOKABLE void openPicker();
    // The picker's answer: the picked identifiers, and how many picked items had none (never any
    // from the library's own picker). Uploads them into the album when the screen allows it.
    void handlePickedAssets(const std::vector<std::string>& localIdentifiers, std::int64_t missingIdentifierCount);

    // ---- State ----
    ShareSession* shareModel() const;
    PhotosItemListModel* cells() { return &cells_; }
    const std::string& gridScope() const { return gridScope_; }
    QString gridScopeText() const { return QString::fromStdString(gridScope_); }
    // Every consumer (cells, viewer, selection, bulk actions) reads this one list.
    const std::vector<ZorvaneShareItem>& visibleItems() const { return cells_.items(); }
    const std::vector<ZorvaneShareItem>& items() const { return items_; }
    std::string title() const;
    QString titleText() const { return QString::fromStdString(title()); }
    const std::optional<std::string>& error() const { return error_; }
    QString errorText() const { return error_ ? QString::fromStdString(*error_) : QString(); }
    bool hasError() const { return error_.has_value(); }
    bool showsFirstLoad() const { return loading_ && !loadedOnce_ && items_.empty(); }
    bool showsEmpty() const { return loadedOnce_ && !loading_ && visibleItems().empty(); }
    ZorvaneLibrarySort sort() const { return sort_; }
    ZorvaneLibraryMediaFilter filter() const { return filter_; }
    int sortRow() const;
    int filterRow() const;
    QStringList selectionOrderList() const { return selectionOrderList_; }
    const std::vector<std::string>& selectionOrder() const { return selectionOrder_; }
    bool selecting() const { return selecting_; }
    void setSelecting(bool selecting);
    const std::set<std::string>& selected() const { return selected_; }
    void setSelected(std::set<std::string> selected);
    int selectedCount() const { return int(selected_.size()); }
    bool selectionDragActive() const { return selectionDragActive_; }
    void setSelectionDragActive(bool active);
    bool selectionInteractionEnabled() const;
    ScenePhase scenePhase() const { return scenePhase_; }
    void setScenePhase(ScenePhase phase);
    ImmersivePresenting* presenter() const { return &presenter_; }
    SceneRestorationModel* restoration() const { return &restoration_; }
    const std::optional<ZorvaneShareCreatedDownloadLink>& createdLink() const override { return createdLink_; }
    QString createdLinkURL() const;
    bool didRestoreViewer() const { return viewerRestoration_.done(); }
    PhotosItemActions* itemActions() { return &actions_; }
    bool isShowingContextMetadata() const { return isShowingContextMetadata_; }
    bool canSaveToPhotos() const;
    bool showingPhotoPicker() const { return showingPhotoPicker_; }
    LibraryPhotoAssetPicker* picker() const { return uploadPicker_.picker(); }

    // ---- The item menu's screen ----
    const std::vector<ZorvaneShareItem>& menuItems() const override { return visibleItems(); }
    bool itemMenuAllowed(const std::string& itemID) const override;
    // The personal screen offers no addition to a personal album from its menu.
    std::vector<ZorvanePersonalAlbum> personalAlbumChoices() const override { return {}; }
    std::vector<ZorvaneShareSpace> otherAlbumTargets(const ZorvaneShareItem& item) const override;
    void setCreatedLink(std::optional<ZorvaneShareCreatedDownloadLink> link) override;
    // How the screen reports a failed single-item link; the shared album shows nothing.
    void downloadLinkFailed(const std::exception_ptr& error) override { (void)error; }
    bool personalAlbumAdditionEnded(const std::exception_ptr& error) override;
    void setShowingContextMetadata(bool showing) override;
    bool isShowingContextShare() const override { return isShowingContextShare_; }
    void setShowingContextShare(bool showing) override;
    const std::optional<ZorvaneShareItem>& contextAddToOtherAlbumItem() const override {
        return contextAddToOtherAlbumItem_;
    }
    void setContextAddToOtherAlbumItem(std::optional<ZorvaneShareItem> item) override;

    // ---- Drag-to-select's access to the selection ----
    const std::set<std::string>& currentSelection() const override { return selected_; }
    void applySelectionChange(const PhotoRangeSelection::Change& change) override;

Q_SIGNALS:
    void itemsChanged();
    void titleChanged();
    void errorChanged();
    void contentStateChanged();
    void canAddChanged();
    void sortChanged();
    void selectingChanged();
    void selectedChanged();
    void selectionDragActiveChanged();
    void interactionChanged();
    void scenePhaseChanged();
    void createdLinkChanged();
    void presentationChanged();
    void busyChanged();
    void pickerChanged();

protected:
    ShareLibrary& share() const { return share_; }
    // A load's answer: the grid shows it and the selection keeps what is still shown.
    void setItems(std::vector<ZorvaneShareItem> items);
    // A newer error replaces the line; nothing clears it while the screen lasts.
    void setError(std::string text);
    void setLoading(bool loading);
    // The space the screen shows, which "Add to Other Album" leaves out.
    virtual std::optional<std::string> shownSpaceID() const { return std::nullopt; }
    // The selected items' ids, for the selection's link.
    virtual std::vector<std::string> anonymousLinkIDs() const = 0;
    // Where picked items go; none drops them without a word.
    virtual std::optional<ZorvaneLibraryUploadTarget> uploadTarget() const = 0;
    // An import ended, whether or not anything was imported.
    virtual void importEnded() = 0;
    // The selected items in display order.
    std::vector<ZorvaneShareItem> selectedVisibleItems() const;
    std::optional<ZorvaneShareItem> visibleItem(const QString& itemID) const;

private:
    void updateVisibleItems();
    bool makePicker();
    void setShowingPhotoPicker(bool showing);

    ShareLibrary& share_;
    SceneRestorationModel& restoration_;
    ImmersivePresenting& presenter_;
    const std::string gridScope_;
    PhotosItemListModel cells_;
    std::vector<ZorvaneShareItem> items_;
    ZorvaneLibrarySort sort_ = ZorvaneLibrarySort::capture;
    ZorvaneLibraryMediaFilter filter_ = ZorvaneLibraryMediaFilter::all;
    std::vector<std::string> selectionOrder_;
    QStringList selectionOrderList_;
    bool selecting_ = false;
    std::set<std::string> selected_;
    bool selectionDragActive_ = false;
    ScenePhase scenePhase_ = ScenePhase::active;
    std::optional<std::string> error_;
    bool loading_ = false;
    bool loadedOnce_ = false;
    QSizeF contentSize_;
    AlbumViewerRestoration viewerRestoration_;
    std::optional<ZorvaneShareCreatedDownloadLink> createdLink_;
    bool isShowingContextMetadata_ = false;
    bool isShowingContextShare_ = false;
    std::optional<ZorvaneShareItem> contextAddToOtherAlbumItem_;
    bool showingPhotoPicker_ = false;
    LibraryUploadPicker uploadPicker_;
    // Last: made from the rest.
    PhotosItemActions actions_;
};

}  // namespace kestrune
