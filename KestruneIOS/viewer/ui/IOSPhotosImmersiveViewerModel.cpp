/*
 * Backs the controls around an immersive viewer: which item is current, what may be done with it,
 * and the actions themselves. Changes in the bridge's index, player, file or archive resources,
 * and in the context's items, lead to follow(), which brings the index, header and transport flag
 * up to date. Actions start from currentItem() and go out through the context's callbacks or the
 * sharing model. A shared file is held until the sheet closes or another item becomes current.
 * Deletion takes two steps, with requestDelete() setting the target that confirmDelete() acts on.
 */
#include "viewer/ui/IOSPhotosImmersiveViewerModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/text/TextOrdering.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/IOSShareViewModel.hpp"
#include "viewer/IOSImmersiveLoadPlan.hpp"

#include <QPointer>

#include <algorithm>

namespace kestrune {

namespace fs = std::filesystem;

IOSPhotosImmersiveViewerModel::IOSPhotosImmersiveViewerModel(IOSImmersiveViewerContext* context,
                                                             std::int64_t creationOrder, QObject* parent)
    : QObject(parent),
      context_(context),
      z_(static_cast<double>(creationOrder) + 1000),
      transport_(context->bridge()),
      activitySheet_(this),
      header_(this) {
    // As a child of this model the context is deleted with it, so context_ can be used throughout
    // the model's life.
    context_->setParent(this);
    IOSImmersiveBridge* bridge = context_->bridge();
    connect(bridge, &IOSImmersiveBridge::currentIndexChanged, this, &IOSPhotosImmersiveViewerModel::follow);
    connect(bridge, &IOSImmersiveBridge::videoPlayerChanged, this, &IOSPhotosImmersiveViewerModel::follow);
    connect(bridge, &IOSImmersiveBridge::localURLChanged, this, &IOSPhotosImmersiveViewerModel::follow);
    connect(bridge, &IOSImmersiveBridge::vessaResourcesChanged, this, &IOSPhotosImmersiveViewerModel::follow);
    connect(context_, &IOSImmersiveViewerContext::itemsChanged, this, &IOSPhotosImmersiveViewerModel::follow);
    if (IOSShareViewModel* share = context_->shareViewModel()) {
        // The marks live in the sharing model, so a change there needs only the signal and no
        // follow().
        connect(share, &IOSShareViewModel::favoriteItemIDsChanged, this, &IOSPhotosImmersiveViewerModel::currentItemChanged);
    }
    // The sheet closed: its file may go with the page.
    connect(&activitySheet_, &IOSActivitySheetModel::presentedChanged, this, [this] {
        if (!activitySheet_.presented()) shareHold_.release();
    });
    // Takes in the bridge's present state, since the connections above report only later changes.
    follow();
}

// Brings an index into the list's range: with 5 items, -1 gives 0 and 7 gives 4. An empty list
// also gives 0, which is no valid position, so callers must check for emptiness themselves.
int IOSPhotosImmersiveViewerModel::displayedIndex(int currentIndex, std::size_t itemCount) {
    if (itemCount == 0) return 0;
    return std::clamp(currentIndex, 0, static_cast<int>(itemCount) - 1);
}

bool IOSPhotosImmersiveViewerModel::showsVideoTransport(const ZorvaneShareItem& current, bool hasPlayer) {
    // An item can report itself as a video and still be an archive by name; such an item gets no
    // transport.
    return current.isVideo() && !IOSImmersiveLoadPlan::isVessaArchive(current) && hasPlayer;
}

bool IOSPhotosImmersiveViewerModel::canDelete(const ZorvaneShareItem& item) {
    // "Owner" and "EDITOR" pass as well, since case is ignored. A missing role matches neither and
    // refuses.
    const std::string role = lowercased(item.role.value_or(std::string()));
    return role == "owner" || role == "editor";
}

void IOSPhotosImmersiveViewerModel::setInteractive(bool interactive) {
    // While leaving_ is set every request turns into false, so a viewer on its way out cannot
    // become interactive again.
    interactive = interactive && !leaving_;
    if (interactive == interactive_) return;
    interactive_ = interactive;
    Q_EMIT interactiveChanged();
}

void IOSPhotosImmersiveViewerModel::setLeaving() {
    if (leaving_) return;
    // Goes first so that listeners to leavingChanged already find the viewer not interactive.
    setInteractive(false);
    leaving_ = true;
    Q_EMIT leavingChanged();
}

// Points into the context's list, so the result holds only until that list changes. It relies on
// follow() having fitted displayedIndex_ to the present list.
const ZorvaneShareItem* IOSPhotosImmersiveViewerModel::currentItem() const {
    const auto& items = context_->items();
    if (items.empty()) return nullptr;
    return &items[static_cast<std::size_t>(displayedIndex_)];
}

bool IOSPhotosImmersiveViewerModel::canDelete() const {
    const ZorvaneShareItem* current = currentItem();
    return current && canDelete(*current);
}

bool IOSPhotosImmersiveViewerModel::isFavorite() const {
    const ZorvaneShareItem* current = currentItem();
    const IOSShareViewModel* share = context_->shareViewModel();
    return current && share && share->favoriteItemIDs().contains(current->id);
}

void IOSPhotosImmersiveViewerModel::setCanShowMetadata(bool can) {
    if (can == canShowMetadata_) return;
    canShowMetadata_ = can;
    Q_EMIT canShowMetadataChanged();
}

void IOSPhotosImmersiveViewerModel::follow() {
    IOSImmersiveBridge* bridge = context_->bridge();
    const int index = displayedIndex(bridge->currentIndex(), context_->items().size());
    const bool moved = index != displayedIndex_;
    // Must be set before currentItem() below, which reads it.
    displayedIndex_ = index;
    const ZorvaneShareItem* current = currentItem();
    const bool shows = current && showsVideoTransport(*current, bridge->videoPlayer() != nullptr);
    if (current) {
        const auto& resources = bridge->vessaResources();
        header_.show(*current, bridge->localURL(),
                     resources ? std::optional<fs::path>(resources->photoURL) : std::nullopt);
    }
    // The shared original's use ends with its item's page.
    if (shareHold_ && (!current || current->id != sharedItemID_)) shareHold_.release();
    if (moved) Q_EMIT displayedIndexChanged();
    // Also when the list changed under the same index: the chrome reads the item's role and mark.
    Q_EMIT currentItemChanged();
    if (shows != showsVideoTransport_) {
        showsVideoTransport_ = shows;
        Q_EMIT showsVideoTransportChanged();
    }
}

// ---- Actions ----

void IOSPhotosImmersiveViewerModel::prepareShare() {
    const ZorvaneShareItem* current = currentItem();
    if (!current) return;
    // Copied because the pointer into the list may not outlast a download.
    const ZorvaneShareItem item = *current;
    // A file the bridge already has is shared at once, even without a sharing model.
    if (const auto& local = context_->bridge()->localURL()) {
        presentShare(item, *local);
        return;
    }
    IOSShareViewModel* share = context_->shareViewModel();
    if (!share) return;
    setTransfer(0.0, QStringLiteral("Preparing download…"));
    // The callbacks can come after either object is gone, so they check these guards instead of
    // using raw pointers.
    const QPointer<IOSPhotosImmersiveViewerModel> self(this);
    const QPointer<IOSShareViewModel> model(share);
    share->downloadOriginal(
        item,
        [self](const std::string& text, double fraction) {
            if (self) self->setTransfer(fraction, QString::fromStdString(text));
        },
        [self, model, item](ShareResult<fs::path> result) {
            if (!self) return;
            // Clears the progress before the outcome is looked at, so success, failure and
            // cancellation all end the transfer.
            self->setTransfer(std::nullopt, std::nullopt);
            if (result.value) {
                self->presentShare(item, *result.value);
                return;
            }
            // A cancelled download ends quietly, with no error message or failed status.
            if (isCancellationError(result.error)) return;
            const std::string message = shareErrorText(result.error);
            if (model) {
                model->setErrorMessage(message);
                model->setStatusMessage("Failed");
            }
            // The model's error line lies under the viewer: the layer says it where it can be seen.
            if (const auto& failed = self->context_->callbacks().onActionFailed) failed(message);
        });
}

void IOSPhotosImmersiveViewerModel::presentShare(const ZorvaneShareItem& item, const fs::path& file) {
    // The hold is taken before the sheet gets the file and replaces the one from an earlier share.
    // follow() compares the ID stored next to decide when to let go.
    shareHold_ = IOSImmersiveMediaFiles::shared()->hold(file);
    sharedItemID_ = item.id;
    // The file's own name may carry the cache's prefix; the user knows the item by its name.
    const fs::path offered = fs::path(item.displayName()).filename();
    // filename() drops directories, so "trip/a.jpg" is offered as "a.jpg". Names such as "trip/"
    // or ".." leave nothing usable, and the sheet gets an empty name instead.
    const bool usable = !offered.empty() && offered != "." && offered != "..";
    activitySheet_.present({file}, {usable ? offered.string() : std::string()});
}

// The two empty values differ in meaning: no progress clears the progress, while no status keeps
// the previous text.
void IOSPhotosImmersiveViewerModel::setTransfer(std::optional<double> progress, std::optional<QString> status) {
    transferProgress_ = progress;
    // The status stays with the card hidden until the next download replaces it.
    if (status) transferStatus_ = *status;
    Q_EMIT transferChanged();
}

void IOSPhotosImmersiveViewerModel::toggleFavorite() {
    const ZorvaneShareItem* current = currentItem();
    IOSShareViewModel* share = context_->shareViewModel();
    if (!current || !share) return;
    // Only asks for the opposite of the present mark; isFavorite() keeps reading the model's set,
    // and its change signal updates the view.
    share->setFavorite(!share->favoriteItemIDs().contains(current->id), current->id);
}

void IOSPhotosImmersiveViewerModel::showMetadata() {
    const ZorvaneShareItem* current = currentItem();
    const auto& show = context_->callbacks().onShowMetadata;
    if (!current || !show || !canShowMetadata_) return;
    show(*current, context_->bridge()->localURL(), context_->bridge()->vessaResources());
}

void IOSPhotosImmersiveViewerModel::createLink() {
    const ZorvaneShareItem* current = currentItem();
    if (current && context_->callbacks().onCreateLink) context_->callbacks().onCreateLink(*current);
}

void IOSPhotosImmersiveViewerModel::addToAlbum() {
    const ZorvaneShareItem* current = currentItem();
    if (current && context_->callbacks().onAddToAlbum) context_->callbacks().onAddToAlbum(*current);
}

void IOSPhotosImmersiveViewerModel::requestDelete() {
    const ZorvaneShareItem* current = currentItem();
    if (!current || !canDelete(*current)) return;
    // A copy, so the confirmation still concerns this item if the viewer moves on or the list
    // changes meanwhile.
    deleteTarget_ = *current;
    Q_EMIT deleteTargetChanged();
}

void IOSPhotosImmersiveViewerModel::cancelDelete() {
    if (!deleteTarget_) return;
    deleteTarget_.reset();
    Q_EMIT deleteTargetChanged();
}

void IOSPhotosImmersiveViewerModel::confirmDelete() {
    if (!deleteTarget_) return;
    // The item is copied out and the target cleared before the callback runs, so a second
    // confirmation finds nothing to delete.
    const ZorvaneShareItem item = *deleteTarget_;
    deleteTarget_.reset();
    Q_EMIT deleteTargetChanged();
    const auto& onDelete = context_->callbacks().onDelete;
    if (!onDelete) return;
    const QPointer<IOSPhotosImmersiveViewerModel> self(this);
    onDelete(item, [self](bool deleted) {
        // The answer may come after this model is gone. A failed deletion leaves the viewer open.
        if (self && deleted) self->bridge()->dismiss();
    });
}

bool IOSPhotosImmersiveViewerModel::handleKey(int key, int modifiers) {
    // The keypad flag is ignored, so Delete on the number pad works too, while Ctrl, Shift or Alt
    // with a key leaves it unhandled.
    const auto pressed = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    if (pressed != Qt::NoModifier) return false;
    switch (key) {
        case Qt::Key_I:
            // Checked here although showMetadata() checks it too, so that the caller learns the
            // key was not used.
            if (!canShowMetadata_) return false;
            showMetadata();
            return true;
        case Qt::Key_Delete:
            if (!canDelete()) return false;
            requestDelete();
            return true;
        case Qt::Key_Menu:
            Q_EMIT menuRequested();
            return true;
        default: return false;
    }
}

}  // namespace kestrune
