/*
 * Drives the chrome of one open viewer: it follows the bridge and the context, and carries out the
 * page's actions. Changes of the index, player, local file, archive resources or items all lead
 * into follow(), which works out the displayed item again and updates the header, the share hold
 * and the transport bar's visibility. Actions start from currentItem() and end in the context's
 * callbacks, the share model or the activity sheet. Answers that arrive later reach the model
 * through a QPointer, as the page may be gone by then.
 */
#include "viewer/ui/PhotosImmersiveViewerModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/text/TextOrdering.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "viewer/ImmersiveLoadPlan.hpp"

#include <QPointer>

#include <algorithm>

namespace kestrune {

namespace fs = std::filesystem;

PhotosImmersiveViewerModel::PhotosImmersiveViewerModel(ImmersiveViewerContext* context,
                                                             std::int64_t creationOrder, QObject* parent)
    : QObject(parent),
      context_(context),
      z_(static_cast<double>(creationOrder) + 1000),
      transport_(context->bridge()),
      activitySheet_(this),
      header_(this) {
    // Reparenting means the context, and the bridge that is its child, are destroyed with this
    // model. The context must not be null: the initialisers above have already used it.
    context_->setParent(this);
    ImmersiveBridge* bridge = context_->bridge();
    connect(bridge, &ImmersiveBridge::currentIndexChanged, this, &PhotosImmersiveViewerModel::follow);
    connect(bridge, &ImmersiveBridge::videoPlayerChanged, this, &PhotosImmersiveViewerModel::follow);
    connect(bridge, &ImmersiveBridge::localURLChanged, this, &PhotosImmersiveViewerModel::follow);
    connect(bridge, &ImmersiveBridge::vessaResourcesChanged, this, &PhotosImmersiveViewerModel::follow);
    connect(context_, &ImmersiveViewerContext::itemsChanged, this, &PhotosImmersiveViewerModel::follow);
    if (ShareLibrary* share = context_->shareViewModel()) {
        connect(share, &ShareLibrary::favoriteItemIDsChanged, this, &PhotosImmersiveViewerModel::currentItemChanged);
    }
    // The sheet closed: its file may go with the page.
    connect(&activitySheet_, &ActivitySheetModel::presentedChanged, this, [this] {
        if (!activitySheet_.presented()) shareHold_.release();
    });
    follow();
}

int PhotosImmersiveViewerModel::displayedIndex(int currentIndex, std::size_t itemCount) {
    // Returned early because a clamp between 0 and -1 would have its bounds reversed, which is
    // undefined. Otherwise index 7 of 5 items gives 4, and -1 gives 0.
    if (itemCount == 0) return 0;
    return std::clamp(currentIndex, 0, static_cast<int>(itemCount) - 1);
}

bool PhotosImmersiveViewerModel::showsVideoTransport(const ZorvaneShareItem& current, bool hasPlayer) {
    return current.isVideo() && !ImmersiveLoadPlan::isVessaArchive(current) && hasPlayer;
}

bool PhotosImmersiveViewerModel::canDelete(const ZorvaneShareItem& item) {
    // A missing role becomes an empty string and so refuses the delete; case is ignored, so Owner
    // passes like owner.
    const std::string role = lowercased(item.role.value_or(std::string()));
    return role == "owner" || role == "editor";
}

void PhotosImmersiveViewerModel::setInteractive(bool interactive) {
    // Once leaving, a request to turn interactive is read as false, so it changes and signals
    // nothing.
    interactive = interactive && !leaving_;
    if (interactive == interactive_) return;
    interactive_ = interactive;
    Q_EMIT interactiveChanged();
}

void PhotosImmersiveViewerModel::setLeaving() {
    if (leaving_) return;
    setInteractive(false);
    leaving_ = true;
    Q_EMIT leavingChanged();
}

// The pointer goes into the context's vector and is invalid after the next update() of the items,
// so code that waits must copy the item. The index is not checked here because follow() clamps it
// to each new list.
const ZorvaneShareItem* PhotosImmersiveViewerModel::currentItem() const {
    const auto& items = context_->items();
    if (items.empty()) return nullptr;
    return &items[static_cast<std::size_t>(displayedIndex_)];
}

bool PhotosImmersiveViewerModel::canDelete() const {
    const ZorvaneShareItem* current = currentItem();
    return current && canDelete(*current);
}

bool PhotosImmersiveViewerModel::isFavorite() const {
    const ZorvaneShareItem* current = currentItem();
    const ShareLibrary* share = context_->shareViewModel();
    return current && share && share->favoriteItemIDs().contains(current->id);
}

void PhotosImmersiveViewerModel::setCanShowMetadata(bool can) {
    if (can == canShowMetadata_) return;
    canShowMetadata_ = can;
    Q_EMIT canShowMetadataChanged();
}

void PhotosImmersiveViewerModel::follow() {
    ImmersiveBridge* bridge = context_->bridge();
    const int index = displayedIndex(bridge->currentIndex(), context_->items().size());
    const bool moved = index != displayedIndex_;
    displayedIndex_ = index;
    const ZorvaneShareItem* current = currentItem();
    // With an empty list there is no current item: the transport hides, the header keeps what it
    // last showed, and the share hold is let go.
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

void PhotosImmersiveViewerModel::prepareShare() {
    const ZorvaneShareItem* current = currentItem();
    if (!current) return;
    // A copy, because the download's callbacks may run after this call, when the list may have
    // been replaced and the pointer with it.
    const ZorvaneShareItem item = *current;
    if (const auto& local = context_->bridge()->localURL()) {
        presentShare(item, *local);
        return;
    }
    ShareLibrary* share = context_->shareViewModel();
    if (!share) return;
    setTransfer(0.0, QStringLiteral("Preparing download…"));
    const QPointer<PhotosImmersiveViewerModel> self(this);
    const QPointer<ShareLibrary> model(share);
    share->downloadOriginal(
        item,
        [self](const std::string& text, double fraction) {
            if (self) self->setTransfer(fraction, QString::fromStdString(text));
        },
        [self, model, item](ShareResult<fs::path> result) {
            if (!self) return;
            // Ends the progress before any outcome is handled, so the card goes on success,
            // failure and cancellation alike.
            self->setTransfer(std::nullopt, std::nullopt);
            if (result.value) {
                self->presentShare(item, *result.value);
                return;
            }
            if (isCancellationError(result.error)) return;
            const std::string message = shareErrorText(result.error);
            if (model) {
                model->operationStatus()->setErrorMessage(message);
                model->operationStatus()->setStatusMessage("Failed");
            }
            // The model's error line lies under the viewer: the layer says it where it can be seen.
            if (const auto& failed = self->context_->callbacks().onActionFailed) failed(message);
        });
}

void PhotosImmersiveViewerModel::presentShare(const ZorvaneShareItem& item, const fs::path& file) {
    // Held before the sheet opens. The assignment replaces any earlier hold; this one ends when
    // the sheet closes or follow() finds another item on show.
    shareHold_ = ImmersiveMediaFiles::shared()->hold(file);
    sharedItemID_ = item.id;
    // The file's own name may carry the cache's prefix; the user knows the item by its name.
    const fs::path offered = fs::path(item.displayName()).filename();
    // A display name of trip/beach.jpg is offered as beach.jpg. One that ends in a slash, or is
    // just a single or double dot, leaves no usable name, and an empty string is passed instead.
    const bool usable = !offered.empty() && offered != "." && offered != "..";
    activitySheet_.present({file}, {usable ? offered.string() : std::string()});
}

void PhotosImmersiveViewerModel::setTransfer(std::optional<double> progress, std::optional<QString> status) {
    transferProgress_ = progress;
    // The status stays with the card hidden until the next download replaces it.
    if (status) transferStatus_ = *status;
    Q_EMIT transferChanged();
}

void PhotosImmersiveViewerModel::toggleFavorite() {
    const ZorvaneShareItem* current = currentItem();
    ShareLibrary* share = context_->shareViewModel();
    if (!current || !share) return;
    // The mark is not announced here; the chrome hears of it through favoriteItemIDsChanged,
    // connected in the constructor.
    share->setFavorite(!share->favoriteItemIDs().contains(current->id), current->id);
}

void PhotosImmersiveViewerModel::showMetadata() {
    const ZorvaneShareItem* current = currentItem();
    const auto& show = context_->callbacks().onShowMetadata;
    if (!current || !show || !canShowMetadata_) return;
    show(*current, context_->bridge()->localURL(), context_->bridge()->vessaResources());
}

void PhotosImmersiveViewerModel::createLink() {
    const ZorvaneShareItem* current = currentItem();
    if (current && context_->callbacks().onCreateLink) context_->callbacks().onCreateLink(*current);
}

void PhotosImmersiveViewerModel::addToAlbum() {
    const ZorvaneShareItem* current = currentItem();
    if (current && context_->callbacks().onAddToAlbum) context_->callbacks().onAddToAlbum(*current);
}

void PhotosImmersiveViewerModel::requestDelete() {
    const ZorvaneShareItem* current = currentItem();
    if (!current || !canDelete(*current)) return;
    // A copy, so paging or a new list while the question is open cannot change which item is
    // deleted.
    deleteTarget_ = *current;
    Q_EMIT deleteTargetChanged();
}

void PhotosImmersiveViewerModel::cancelDelete() {
    if (!deleteTarget_) return;
    deleteTarget_.reset();
    Q_EMIT deleteTargetChanged();
}

void PhotosImmersiveViewerModel::confirmDelete() {
    if (!deleteTarget_) return;
    const ZorvaneShareItem item = *deleteTarget_;
    // Cleared before the handler runs, so a second confirm finds no target and does not delete
    // twice. Without a handler the question just closes.
    deleteTarget_.reset();
    Q_EMIT deleteTargetChanged();
    const auto& onDelete = context_->callbacks().onDelete;
    if (!onDelete) return;
    const QPointer<PhotosImmersiveViewerModel> self(this);
    onDelete(item, [self](bool deleted) {
        // Only a true answer dismisses the viewer; on false it stays open.
        if (self && deleted) self->bridge()->dismiss();
    });
}

bool PhotosImmersiveViewerModel::handleKey(int key, int modifiers) {
    // The keypad flag is dropped so its Delete key works like the main one; any other modifier, as
    // in Shift+I, leaves the key unhandled.
    const auto pressed = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    if (pressed != Qt::NoModifier) return false;
    switch (key) {
        case Qt::Key_I:
            // Returning false for an action not on offer tells the caller that the key was not
            // used.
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

#include "moc_PhotosImmersiveViewerModel.cpp"
