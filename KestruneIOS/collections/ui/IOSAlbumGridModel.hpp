#pragma once

#include "collections/IOSAlbumGridRules.hpp"
#include "photos/ui/IOSImmersivePresenting.hpp"
#include "photos/ui/IOSPhotoSelectionBinding.hpp"
#include "photos/ui/IOSPhotosItemListModel.hpp"
#include "platform/ui/ScenePhase.hpp"
#include "restoration/ui/IOSSceneRestorationModel.hpp"
#include "share-client/ZorvaneLibraryMediaFilter.hpp"
#include "share-client/ZorvaneLibrarySort.hpp"
#include "share-client/ZorvaneShareCreatedDownloadLink.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-model/ui/IOSShareViewModel.hpp"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// What the personal and the shared album screens share: the album's items as its four-column grid
// shows them (each id once, no folders, the screen's sort and media filter), the selection and
// drag-to-select, the title, the error line, taps, the item menu, the created link and the hand-off
// to the window's viewer. A screen gives the items, its name and scope, and its reload. Owned by
// the screen's page; main thread only.
class IOSAlbumGridModel : public QObject, public IOSPhotoSelectionBinding {
    Q_OBJECT
    Q_INTERFACES(kestrune::IOSPhotoSelectionBinding)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the album screen's model")
    Q_PROPERTY(kestrune::IOSShareViewModel* shareModel READ shareModel CONSTANT)
    Q_PROPERTY(kestrune::IOSPhotosItemListModel* cells READ cells CONSTANT)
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
    Q_PROPERTY(kestrune::IOSImmersivePresenting* presenter READ presenter CONSTANT)
    Q_PROPERTY(kestrune::IOSSceneRestorationModel* restoration READ restoration CONSTANT)
    Q_PROPERTY(QString createdLinkURL READ createdLinkURL NOTIFY createdLinkChanged)

public:
    // How long a link made from an album stays valid: 7 days.
    static constexpr std::int64_t linkLifetimeSeconds = 604800;

    // Everything given must outlive the model.
    IOSAlbumGridModel(IOSShareViewModel& share, IOSSceneRestorationModel& restoration,
                      IOSImmersivePresenting& presenter, std::string gridScope, QObject* parent = nullptr);
    ~IOSAlbumGridModel() override;

    // ---- The screen's own ----
    virtual std::string albumName() const = 0;
    virtual bool canAdd() const { return false; }
    // Toolbar's Refresh and the viewer's deletion.
    Q_INVOKABLE virtual void refresh() = 0;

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
    // The row the focus ring moves to from `row`, four to a row; -1 without items.
    Q_INVOKABLE int focusMove(int row, int columnsRight, int rowsDown) const;

    // ---- Viewer ----
    // Nothing while a viewer transition is queued, or for an item not shown.
    void openViewer(const std::string& itemID, bool fromRestoration);
    // Once per screen, the first time it has items: the item the viewer last showed for this
    // grid, when it is still shown.
    void restoreViewerIfNeeded();
    // The viewer's fallback origin is centred in the window's content area.
    Q_INVOKABLE void setContentArea(double width, double height) { contentSize_ = QSizeF(width, height); }

    // ---- Item menu ----
    Q_INVOKABLE void createDownloadLink(const QString& itemID);
    Q_INVOKABLE void copyCreatedLink();
    Q_INVOKABLE void dismissCreatedLink();

    // ---- State ----
    IOSShareViewModel* shareModel() const { return &share_; }
    IOSPhotosItemListModel* cells() { return &cells_; }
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
    IOSImmersivePresenting* presenter() const { return &presenter_; }
    IOSSceneRestorationModel* restoration() const { return &restoration_; }
    const std::optional<ZorvaneShareCreatedDownloadLink>& createdLink() const { return createdLink_; }
    QString createdLinkURL() const;
    bool didRestoreViewer() const { return viewerRestoration_.done(); }

    // ---- Drag-to-select's access to the selection ----
    const std::set<std::string>& currentSelection() const override { return selected_; }
    void applySelectionChange(const IOSPhotoRangeSelection::Change& change) override;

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

protected:
    IOSShareViewModel& share() const { return share_; }
    // A load's answer: the grid shows it and the selection keeps what is still shown.
    void setItems(std::vector<ZorvaneShareItem> items);
    // A newer error replaces the line; nothing clears it while the screen lasts.
    void setError(std::string text);
    void setLoading(bool loading);
    // How the screen reports a failed single-item link; the shared album shows nothing.
    virtual void downloadLinkFailed(const std::exception_ptr& error) { (void)error; }

private:
    void updateVisibleItems();

    IOSShareViewModel& share_;
    IOSSceneRestorationModel& restoration_;
    IOSImmersivePresenting& presenter_;
    const std::string gridScope_;
    IOSPhotosItemListModel cells_;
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
    IOSAlbumViewerRestoration viewerRestoration_;
    std::optional<ZorvaneShareCreatedDownloadLink> createdLink_;
};

}  // namespace kestrune
