/*
 * Shows one space through the sharing model's selection and follows that model's signals instead
 * of loading items itself. Activation waits until the model is connected and idle, then happens
 * once; from then on showModelItems() copies the model's items or empties the grid, depending on
 * which space is selected. Deleting goes through a stored target that a dialog confirms, and
 * adding the selection to a personal album runs as a chain of single requests. A reload wanted
 * while the model is busy is remembered and made when it turns idle.
 */
#include "collections/ui/SharedAlbumModel.hpp"

#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"

#include <QPointer>

#include <memory>
#include <set>

namespace kestrune {

// The progress of one bulk add. The ids and the album are copied at the start, so later changes to
// the selection or the album list don't affect a running chain; the callbacks share ownership of
// it.
struct SharedAlbumModel::Addition {
    std::string albumID;
    std::string albumName;
    std::vector<std::string> ids;
    std::size_t next = 0;
    std::set<std::string> failed;
};

SharedAlbumModel::SharedAlbumModel(ShareLibrary& share, SceneRestorationModel& restoration,
                                         ImmersivePresenting& presenter, ZorvaneShareSpace space, QObject* parent)
    : AlbumGridModel(share, restoration, presenter, AlbumGridRules::sharedScope(space.id), parent),
      space_(std::move(space)),
      personalAlbumList_(this) {
    // A screen opened while the model was busy (a session being restored, another operation)
    // selects its space once the model is idle.
    connect(share.operationStatus(), &ShareOperationStatus::isBusyChanged, this, [this] {
        // Activation comes first because showModelItems() reads the flag it sets.
        beginActivation();
        showModelItems();
        // The constructor's parameter hides the method share(), hence this->. The flag is cleared
        // before refresh(), so a busy change raised by that reload doesn't start another.
        if (reloadWhenIdle_ && !this->share().isBusy()) {
            reloadWhenIdle_ = false;
            if (showsThisSpace()) refresh();
        }
    });
    connect(&share, &ShareLibrary::itemsChanged, this, &SharedAlbumModel::showModelItems);
    connect(&share, &ShareLibrary::selectedSpaceIDChanged, this, &SharedAlbumModel::showModelItems);
    setLoading(true);
}

void SharedAlbumModel::appear() {
    beginActivation();
    showModelItems();
    QPointer<SharedAlbumModel> self(this);
    share().loadLibraryBootstrap([self](ShareResult<ZorvaneLibraryBootstrap> result) {
        // A failure keeps what was known, without a word.
        if (!self || result.error) return;
        self->personalAlbums_ = std::move(result.value->personalAlbums);
        std::vector<LibraryAlbumChoiceListModel::Choice> choices;
        for (const auto& album : self->personalAlbums_) choices.push_back({album.id, album.name, {}});
        // The choices keep the order of personalAlbums_, because chooseSelectedAlbum() uses the
        // row as an index into that vector.
        self->personalAlbumList_.setChoices(std::move(choices));
        Q_EMIT self->personalAlbumsChanged();
        self->itemActions()->itemsChanged();
    });
}

void SharedAlbumModel::beginActivation() {
    // Returning here leaves the flag unset, so the next busy change or appearance tries again.
    if (didBeginActivation_ || !share().isConnected() || share().isBusy()) return;
    // Once per screen, even when the model ignores the id.
    didBeginActivation_ = true;
    share().selectSpace(space_.id);
}

bool SharedAlbumModel::showsThisSpace() const { return share().selectedSpaceID() == space_.id; }

void SharedAlbumModel::showModelItems() {
    if (showsThisSpace()) {
        // The space's first load clears the list, then fills it when the operation ends.
        const bool loading = share().isBusy() && share().items().empty();
        setLoading(loading);
        // While loading, the items already in the grid are left as they are.
        if (!loading) setItems(share().items());
    } else {
        // Another space shown elsewhere: nothing here, and nothing to wait for once activated.
        setLoading(!didBeginActivation_);
        if (didBeginActivation_ || !items().empty()) setItems({});
    }
    restoreViewerIfNeeded();
}

// Acts on whatever space is selected, so the idle handler and importEnded() check showsThisSpace()
// before they call it.
void SharedAlbumModel::refresh() {
    share().retryFailedPreviews();
    const auto selected = share().selectedSpaceID();
    if (!selected) {
        share().refresh();
        return;
    }
    share().refreshSpaceItems(*selected);
}

bool SharedAlbumModel::canAdd() const { return space_.canEdit(); }

void SharedAlbumModel::setAlbumCover(const QString& itemID) {
    const auto item = visibleItem(itemID);
    if (item && canSetAlbumCover()) share().setAlbumCover(*item);
}

// Only remembers the item, which opens the dialog; nothing is deleted until confirmDelete().
void SharedAlbumModel::requestDelete(const QString& itemID) {
    const auto item = visibleItem(itemID);
    if (!item || !offersOwnerEntries()) return;
    deleteTarget_ = item;
    Q_EMIT dialogsChanged();
}

void SharedAlbumModel::confirmDelete() {
    if (!deleteTarget_) return;
    // Copied first, since reset() destroys the stored item. The dialog is closed before the
    // deletion starts.
    const ZorvaneShareItem item = *deleteTarget_;
    deleteTarget_.reset();
    Q_EMIT dialogsChanged();
    // The sharing model checks folder, space, role and its own business, and says how it went.
    share().deleteItems({item});
}

void SharedAlbumModel::cancelDelete() {
    if (!deleteTarget_) return;
    deleteTarget_.reset();
    Q_EMIT dialogsChanged();
}

// ---- Adding the selection to a personal album ----

void SharedAlbumModel::showSelectedAlbumPicker() {
    if (personalAlbums_.empty() || showingSelectedAlbumPicker_) return;
    showingSelectedAlbumPicker_ = true;
    Q_EMIT dialogsChanged();
}

void SharedAlbumModel::cancelSelectedAlbumPicker() {
    if (!showingSelectedAlbumPicker_) return;
    showingSelectedAlbumPicker_ = false;
    Q_EMIT dialogsChanged();
}

void SharedAlbumModel::chooseSelectedAlbum(int row) {
    cancelSelectedAlbumPicker();
    // The picker is closed by now even for a bad row. The negative test must precede the cast,
    // which would turn -1 into a huge index.
    if (row < 0 || std::size_t(row) >= personalAlbums_.size()) return;
    auto addition = std::make_shared<Addition>();
    addition->albumID = personalAlbums_[std::size_t(row)].id;
    addition->albumName = personalAlbums_[std::size_t(row)].name;
    for (const auto& item : selectedVisibleItems()) addition->ids.push_back(item.id);
    if (addition->ids.empty()) return;
    addNext(addition);
}

// Sends one id and continues from its answer. With ids A, B, C and B refused, next goes 1, 2, 3
// and failed ends as {B}; the call that finds next equal to 3 ends the chain.
void SharedAlbumModel::addNext(const std::shared_ptr<Addition>& addition) {
    if (addition->next == addition->ids.size()) return additionEnded(*addition);
    const std::string id = addition->ids[addition->next++];
    // Once disconnected, the ids still left are marked as failed without a request, so they stay
    // selected for another try.
    if (!share().isConnected()) {
        addition->failed.insert(id);
        return addNext(addition);
    }
    QPointer<SharedAlbumModel> self(this);
    share().addItem(id, addition->albumID, [self, addition, id](std::exception_ptr error) {
        if (!self) return;
        if (error) addition->failed.insert(id);
        self->addNext(addition);
    });
}

// The failed ids become the selection: none left ends selection mode, otherwise the mode stays on
// with the error.
void SharedAlbumModel::additionEnded(const Addition& addition) {
    setSelected(addition.failed);
    if (addition.failed.empty()) {
        setSelecting(false);
        return;
    }
    setError(AlbumGridRules::bulkAddFailureText(addition.failed.size(), addition.albumName));
}

// ---- The common actions' rules ----

std::vector<std::string> SharedAlbumModel::anonymousLinkIDs() const {
    std::vector<std::string> ids;
    for (const auto& item : selectedVisibleItems()) ids.push_back(item.id);
    return ids;
}

std::optional<ZorvaneLibraryUploadTarget> SharedAlbumModel::uploadTarget() const {
    return AlbumGridRules::sharedUploadTarget(space_);
}

void SharedAlbumModel::importEnded() {
    // The import's end is told while its operation still runs, which would refuse the reload.
    if (share().isBusy()) {
        // A flag, not a count: several imports ending during one busy spell lead to one reload.
        reloadWhenIdle_ = true;
        return;
    }
    if (showsThisSpace()) refresh();
}

}  // namespace kestrune

#include "moc_SharedAlbumModel.cpp"
