/*
 * Turns an album's loaded items into the sorted, filtered list in cells_, which taps, the viewer,
 * the item menu and the selection's actions all read through visibleItems. New items and toolbar
 * choices go through updateVisibleItems, which also brings the selection into line with what is
 * shown. Selection changes are stored first, then passed to cells_, then announced, so a listener
 * finds both in step. Saving, link making, importing and a deletion in the viewer answer later
 * through a QPointer, as the screen may be gone by then.
 */
#include "collections/ui/AlbumGridModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"

#include "collections/CollectionsViewerFallback.hpp"
#include "photos/PhotosUploadRules.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/ui/LibraryPickerModel.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"

#include <QPointer>

#include <algorithm>
#include <iterator>

namespace kestrune {

// Kept out of the header because turning a ShareLibrary into its ShareSession base needs the full
// class, which the header only declares ahead.
ShareSession* AlbumGridModel::shareModel() const { return &share_; }

// actions_ is declared last, so the fields its host interface reads exist before it is handed
// *this, and it is destroyed before them.
AlbumGridModel::AlbumGridModel(ShareLibrary& share, SceneRestorationModel& restoration,
                                     ImmersivePresenting& presenter, std::string gridScope, QObject* parent)
    : QObject(parent),
      share_(share),
      restoration_(restoration),
      presenter_(presenter),
      gridScope_(std::move(gridScope)),
      cells_(this),
      actions_(*this, share, this) {
    // A queued or running viewer transition turns drag-to-select off.
    connect(&presenter_, &ImmersivePresenting::presentationChanged, this, &AlbumGridModel::interactionChanged);
    // canSaveToPhotos reads both the connection and the running operation, so a change of either
    // has to raise busyChanged.
    connect(share_.operationStatus(), &ShareOperationStatus::isBusyChanged, this, &AlbumGridModel::busyChanged);
    connect(&share_, &ShareLibrary::isConnectedChanged, this, &AlbumGridModel::busyChanged);
    connect(this, &AlbumGridModel::itemsChanged, &actions_, &PhotosItemActions::itemsChanged);
    connect(this, &AlbumGridModel::presentationChanged, &actions_, &PhotosItemActions::presentationChanged);
    connect(this, &AlbumGridModel::createdLinkChanged, &actions_, &PhotosItemActions::presentationChanged);
}

AlbumGridModel::~AlbumGridModel() = default;

// ---- Toolbar ----

void AlbumGridModel::chooseSort(int row) {
    // A row of -1 stops at the first test, before the cast to an unsigned index could make it
    // huge. Picking the current sort again also ends here, with no new sorting.
    if (row < 0 || row >= int(allZorvaneLibrarySorts.size()) || allZorvaneLibrarySorts[std::size_t(row)] == sort_) return;
    sort_ = allZorvaneLibrarySorts[std::size_t(row)];
    Q_EMIT sortChanged();
    updateVisibleItems();
}

void AlbumGridModel::chooseFilter(int row) {
    if (row < 0 || row >= int(allZorvaneLibraryMediaFilters.size()) ||
        allZorvaneLibraryMediaFilters[std::size_t(row)] == filter_) {
        return;
    }
    filter_ = allZorvaneLibraryMediaFilters[std::size_t(row)];
    // filterRow notifies through sortChanged too, so this signal serves both toolbar pickers.
    Q_EMIT sortChanged();
    updateVisibleItems();
}

int AlbumGridModel::sortRow() const {
    // A value absent from the list would give the list's size, one past the last row.
    return int(std::find(allZorvaneLibrarySorts.begin(), allZorvaneLibrarySorts.end(), sort_) -
               allZorvaneLibrarySorts.begin());
}

int AlbumGridModel::filterRow() const {
    return int(std::find(allZorvaneLibraryMediaFilters.begin(), allZorvaneLibraryMediaFilters.end(), filter_) -
               allZorvaneLibraryMediaFilters.begin());
}

void AlbumGridModel::toggleSelecting() {
    if (selecting_) {
        // setSelecting leaves the selection alone, so the drag and the selected items are cleared
        // here before the mode flips.
        setSelectionDragActive(false);
        setSelected({});
    }
    setSelecting(!selecting_);
}

// ---- Cells ----

void AlbumGridModel::tapItem(const QString& itemID) {
    const std::string id = itemID.toStdString();
    switch (AlbumGridRules::tap(selectionDragActive_, selecting_)) {
    case AlbumGridRules::Tap::ignore:
        return;
    case AlbumGridRules::Tap::toggle: {
        // An id that is not shown is ignored, so a late tap cannot select an item the grid has
        // dropped.
        if (cells_.rowOf(itemID) < 0) return;
        std::set<std::string> selected = selected_;
        // erase returns how many ids it removed. With {a, b} selected, tapping b removes it and
        // leaves {a}; tapping c removes nothing, so c is inserted.
        if (!selected.erase(id)) selected.insert(id);
        setSelected(std::move(selected));
        return;
    }
    case AlbumGridRules::Tap::openViewer:
        openViewer(id, false);
        return;
    }
}

void AlbumGridModel::toggleItem(const QString& itemID) {
    // The rule is asked first because tapItem alone would open the viewer outside selection mode.
    if (AlbumGridRules::tap(selectionDragActive_, selecting_) == AlbumGridRules::Tap::toggle) tapItem(itemID);
}

bool AlbumGridModel::contextMenuAllowed(const QString& itemID) const {
    // The item must be in the grid; itemMenuAllowed asks the same rule without this check.
    if (cells_.rowOf(itemID) < 0) return false;
    return AlbumGridRules::menuAllowed(selectionDragActive_, selecting_, selected_.contains(itemID.toStdString()));
}

// ---- Viewer ----

void AlbumGridModel::openViewer(const std::string& itemID, bool fromRestoration) {
    QPointer<AlbumGridModel> self(this);
    // The fallback square is computed from the content area at each opening, so setContentArea has
    // to follow the window's size.
    const PhotoRect fallback = CollectionsViewerFallback::square(contentSize_.width(), contentSize_.height());
    presenter_.open({.scope = gridScope_,
                     .itemID = itemID,
                     .items = visibleItems(),
                     .fallbackRect = QRectF(fallback.x, fallback.y, fallback.width, fallback.height),
                     .fromRestoration = fromRestoration,
                     .onDeleted = [self](const ZorvaneShareItem&) {
                         if (self) self->refresh();
                     }});
}

void AlbumGridModel::restoreViewerIfNeeded() {
    // The first argument looks at items_, not at the filtered list, so an album whose items are
    // all hidden by the filter still counts as having items.
    const auto itemID = viewerRestoration_.next(!items_.empty(), restoration_.restoration().snapshot().viewedItems,
                                                gridScope_, visibleItems());
    if (itemID) openViewer(*itemID, true);
}

// ---- Item menu ----

bool AlbumGridModel::itemMenuAllowed(const std::string& itemID) const {
    return AlbumGridRules::menuAllowed(selectionDragActive_, selecting_, selected_.contains(itemID));
}

std::vector<ZorvaneShareSpace> AlbumGridModel::otherAlbumTargets(const ZorvaneShareItem&) const {
    // The item plays no part: the targets depend only on the spaces and the one being shown.
    return AlbumGridRules::otherAlbumTargets(share_.spaces(), shownSpaceID());
}

void AlbumGridModel::setCreatedLink(std::optional<ZorvaneShareCreatedDownloadLink> link) {
    // Clearing an absent link is silent, but a new link is announced even when it equals the old
    // one, as the two are not compared.
    if (!link && !createdLink_) return;
    createdLink_ = std::move(link);
    Q_EMIT createdLinkChanged();
}

bool AlbumGridModel::personalAlbumAdditionEnded(const std::exception_ptr&) {
    // Silent either way: the item is let go.
    return false;
}

void AlbumGridModel::setShowingContextMetadata(bool showing) {
    if (showing == isShowingContextMetadata_) return;
    isShowingContextMetadata_ = showing;
    Q_EMIT presentationChanged();
}

void AlbumGridModel::setShowingContextShare(bool showing) {
    if (showing == isShowingContextShare_) return;
    isShowingContextShare_ = showing;
    Q_EMIT presentationChanged();
}

void AlbumGridModel::setContextAddToOtherAlbumItem(std::optional<ZorvaneShareItem> item) {
    // Two empty values compare equal, so dismissing twice signals once.
    if (item == contextAddToOtherAlbumItem_) return;
    contextAddToOtherAlbumItem_ = std::move(item);
    Q_EMIT presentationChanged();
}

// ---- Selection actions ----

std::vector<ZorvaneShareItem> AlbumGridModel::selectedVisibleItems() const {
    std::vector<ZorvaneShareItem> chosen;
    // Walking the shown list rather than the set gives display order: with b, c, a on screen and
    // {a, c} selected, the result is c, a.
    for (const auto& item : visibleItems()) {
        if (selected_.contains(item.id)) chosen.push_back(item);
    }
    return chosen;
}

std::optional<ZorvaneShareItem> AlbumGridModel::visibleItem(const QString& itemID) const {
    const int row = cells_.rowOf(itemID);
    if (row < 0) return std::nullopt;
    // The row indexes the same list it was looked up in, since visibleItems returns the items of
    // cells_.
    return visibleItems()[std::size_t(row)];
}

bool AlbumGridModel::canSaveToPhotos() const { return share_.isConnected() && !share_.isBusy(); }

void AlbumGridModel::saveSelectionToPhotos() {
    const auto chosen = selectedVisibleItems();
    // Checked again at the call, since the connection or a running operation may have changed
    // after the button was last drawn.
    if (chosen.empty() || !canSaveToPhotos()) return;
    QPointer<AlbumGridModel> self(this);
    share_.saveToPhotos(chosen, [self](const std::set<std::string>& notSaved) {
        if (!self) return;
        // The failures become the selection, ready for another try: if only b of a, b and c
        // failed, {b} stays selected and the mode stays on.
        self->setSelected(notSaved);
        if (notSaved.empty()) self->setSelecting(false);
    });
}

void AlbumGridModel::createAnonymousLink() {
    const auto ids = anonymousLinkIDs();
    if (ids.empty()) return;
    QPointer<AlbumGridModel> self(this);
    // Signed out, the sharing model fails it as not signed in before any request.
    share_.createDownloadLink(ids, albumName(), linkLifetimeSeconds,
                              [self](ShareResult<ZorvaneShareCreatedDownloadLink> result) {
                                  if (!self) return;
                                  if (result.error) {
                                      // A cancelled request leaves the error line as it was. After
                                      // any failure the selection and the mode stay too.
                                      if (!isCancellationError(result.error)) self->setError(shareErrorText(result.error));
                                      return;
                                  }
                                  // The value is read only once the error branch has returned.
                                  self->setCreatedLink(std::move(*result.value));
                                  self->setSelecting(false);
                                  self->setSelected({});
                              });
}

// ---- Upload from the photo library ----

void AlbumGridModel::openPicker() {
    // canAdd comes first, so a screen that takes no uploads never builds a picker.
    if (!canAdd() || !makePicker()) return;
    setShowingPhotoPicker(true);
    picker()->present();
}

bool AlbumGridModel::makePicker() {
    // An existing picker is reused, so pickerChanged is raised only for a newly made one.
    if (uploadPicker_.picker()) return true;
    const auto failure = uploadPicker_.make(
        *this, [this] { setShowingPhotoPicker(false); },
        [this](const std::vector<std::string>& picked, std::int64_t missing) { handlePickedAssets(picked, missing); });
    if (failure) {
        setError(*failure);
        return false;
    }
    Q_EMIT pickerChanged();
    return true;
}

void AlbumGridModel::handlePickedAssets(const std::vector<std::string>& localIdentifiers,
                                           std::int64_t missingIdentifierCount) {
    setShowingPhotoPicker(false);
    const auto target = uploadTarget();
    // Without a target the picked items are dropped silently; the access message is shown anyway.
    const auto handOver = PhotosUploadRules::handOver(true, localIdentifiers.size(), missingIdentifierCount,
                                                         uploadPicker_.authorization());
    // The message and the import are decided separately, so one answer can show an error and still
    // upload.
    if (handOver.error) setError(*handOver.error);
    if (!handOver.imports || !target) return;
    // Recorded before the import starts. If it begins at generation 4 and ends at 5, connected
    // both times, only the generation shows that the session differs.
    const PhotosUploadRules::Session startedFor{share_.isConnected(), share_.accountGeneration()};
    QPointer<AlbumGridModel> self(this);
    share_.importFromPhotos(localIdentifiers, *target, [self, startedFor](bool imported) {
        if (!self) return;
        const PhotosUploadRules::Session now{self->share_.isConnected(), self->share_.accountGeneration()};
        // A sign-out or another account meanwhile is not an upload that failed.
        const auto end = PhotosUploadRules::importEnded(imported, startedFor, now, self->share_.operationStatus()->errorMessage());
        if (end.error) self->setError(*end.error);
        // Runs after a failure as well, so the screen hears of the end either way, unless the
        // model is gone.
        self->importEnded();
    });
}

void AlbumGridModel::setShowingPhotoPicker(bool showing) {
    if (showing == showingPhotoPicker_) return;
    showingPhotoPicker_ = showing;
    Q_EMIT presentationChanged();
}

QString AlbumGridModel::createdLinkURL() const {
    return createdLink_ ? QString::fromStdString(createdLink_->url) : QString();
}

// ---- State ----

std::string AlbumGridModel::title() const { return AlbumGridRules::title(albumName(), selecting_, selected_.size()); }

void AlbumGridModel::setItems(std::vector<ZorvaneShareItem> items) {
    const bool first = !loadedOnce_;
    // Set before the list is updated, so listeners to its signals already see the load as done.
    loadedOnce_ = true;
    items_ = std::move(items);
    updateVisibleItems();
    // A first load that brings no items changes neither order nor content, so updateVisibleItems
    // stays silent; without this signal showsEmpty would not be read again.
    if (first) Q_EMIT contentStateChanged();
}

void AlbumGridModel::updateVisibleItems() {
    auto visible = AlbumGridRules::visibleItems(items_, sort_, filter_);
    std::vector<std::string> order;
    order.reserve(visible.size());
    std::transform(visible.begin(), visible.end(), std::back_inserter(order),
                   [](const ZorvaneShareItem& item) { return item.id; });
    // Both comparisons come before visible is moved into cells_. An item that changes but keeps
    // its place alters the content only, so the selection is not synced again.
    const bool orderChanged = order != selectionOrder_;
    const bool contentChanged = visible != cells_.items();
    if (contentChanged) cells_.setItems(std::move(visible));
    if (orderChanged) {
        selectionOrder_ = std::move(order);
        selectionOrderList_.clear();
        for (const auto& id : selectionOrder_) selectionOrderList_.append(QString::fromStdString(id));
        // Runs after cells_ has the new rows. If the filter hides b while {a, b} is selected, only
        // a stays selected.
        setSelected(AlbumGridRules::syncedSelection(selectionOrder_, selected_));
    }
    // Raised last, when rows, order and selection agree; actions_ hears itemsChanged too.
    if (orderChanged || contentChanged) {
        Q_EMIT itemsChanged();
        Q_EMIT contentStateChanged();
    }
}

void AlbumGridModel::setError(std::string text) {
    // An unset error equals no text, so the first one is always announced, while a repeat of the
    // same text is not.
    if (error_ == text) return;
    error_ = std::move(text);
    Q_EMIT errorChanged();
}

void AlbumGridModel::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    // showsFirstLoad and showsEmpty both read loading_, so the two are evaluated again together.
    Q_EMIT contentStateChanged();
}

// Does not empty the selection: a caller that ends the mode has to do that itself, as
// toggleSelecting and createAnonymousLink do.
void AlbumGridModel::setSelecting(bool selecting) {
    if (selecting == selecting_) return;
    selecting_ = selecting;
    cells_.setSelection(selecting_, selected_);
    Q_EMIT selectingChanged();
    Q_EMIT titleChanged();
    Q_EMIT interactionChanged();
}

void AlbumGridModel::setSelected(std::set<std::string> selected) {
    if (selected == selected_) return;
    selected_ = std::move(selected);
    cells_.setSelection(selecting_, selected_);
    Q_EMIT selectedChanged();
    Q_EMIT titleChanged();
}

void AlbumGridModel::applySelectionChange(const PhotoRangeSelection::Change& change) {
    // The cells hear of the change alone, not of a copy of the whole selection.
    if (!change.applyTo(selected_)) return;
    cells_.applySelectionChange(change);
    Q_EMIT selectedChanged();
    Q_EMIT titleChanged();
}

void AlbumGridModel::setSelectionDragActive(bool active) {
    if (active == selectionDragActive_) return;
    selectionDragActive_ = active;
    // No interactionChanged is needed, because selectionInteractionEnabled does not read the drag
    // flag.
    Q_EMIT selectionDragActiveChanged();
}

bool AlbumGridModel::selectionInteractionEnabled() const {
    // Each of the three conditions has its own source of interactionChanged: setSelecting,
    // setScenePhase and the presenter's signal connected in the constructor. A further condition
    // would need one too.
    return selecting_ && scenePhase_ == ScenePhase::active && !presenter_.hasTransitions();
}

void AlbumGridModel::setScenePhase(ScenePhase phase) {
    if (phase == scenePhase_) return;
    scenePhase_ = phase;
    Q_EMIT scenePhaseChanged();
    Q_EMIT interactionChanged();
}

}  // namespace kestrune

#include "moc_AlbumGridModel.cpp"
