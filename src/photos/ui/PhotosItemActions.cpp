/*
 * Carries out the entries of one photo item's menu. Each entry takes an item ID, looks it up in
 * the host's present list and works on a copy of the item, so a reload in the meantime does not
 * pull it away. Requests go to the ShareLibrary, and their callbacks check that this object still
 * lives before they pass results or errors to the host, which owns most of the sheet state. The
 * album choosers work in two steps: an add entry fills the list of choices and keeps the item,
 * then a choose call reads its row from that same list. Changes reach the view through two
 * signals, one for the menu's states and one for the sheets.
 */
#include "photos/ui/PhotosItemActions.hpp"

#include "photos/LibrarySharedAlbums.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "photos/ui/PhotosRootModel.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/ui/FileClipboard.hpp"
#include "platform/ui/LinkClipboard.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"

#include <algorithm>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The Photos page as the menu's screen.
class PhotosPageHost : public PhotosItemActionsHost {
public:
    PhotosPageHost(PhotosRootModel& page, ShareLibrary& share) : page_(page), share_(share) {}

    const std::vector<ZorvaneShareItem>& menuItems() const override { return page_.items(); }
    // Only the pair of selection mode and a selected item refuses the menu: with A selected, A is
    // refused and B allowed. A running selection drag refuses both.
    bool itemMenuAllowed(const std::string& itemID) const override {
        const bool selectedInSelection = page_.selecting() && page_.selected().contains(itemID);
        return !selectedInSelection && !page_.selectionDragActive();
    }
    // Until the page has its bootstrap the list is empty, which also turns the personal-album
    // entry off.
    std::vector<ZorvanePersonalAlbum> personalAlbumChoices() const override {
        return page_.bootstrap() ? page_.bootstrap()->personalAlbums : std::vector<ZorvanePersonalAlbum>{};
    }
    std::vector<ZorvaneShareSpace> otherAlbumTargets(const ZorvaneShareItem& item) const override {
        return addToAlbumTargets(share_.spaces(), item.spaceID);
    }
    const std::optional<ZorvaneShareCreatedDownloadLink>& createdLink() const override { return page_.createdLink(); }
    void setCreatedLink(std::optional<ZorvaneShareCreatedDownloadLink> link) override {
        page_.setCreatedLink(std::move(link));
    }
    void downloadLinkFailed(const std::exception_ptr& error) override { page_.setError(shareErrorText(error)); }
    // The result tells the caller what to do with its item: true means the addition failed and the
    // item is kept, false means it went through and the item can be let go. A cancellation returns
    // true as well but shows no error text.
    bool personalAlbumAdditionEnded(const std::exception_ptr& error) override {
        if (error) {
            if (!isCancellationError(error)) page_.setError(shareErrorText(error));
            return true;
        }
        page_.requestReload();
        return false;
    }
    void setShowingContextMetadata(bool showing) override { page_.setShowingContextMetadata(showing); }
    bool isShowingContextShare() const override { return page_.isShowingContextShare(); }
    void setShowingContextShare(bool showing) override { page_.setShowingContextShare(showing); }
    const std::optional<ZorvaneShareItem>& contextAddToOtherAlbumItem() const override {
        return page_.contextAddToOtherAlbumItem();
    }
    void setContextAddToOtherAlbumItem(std::optional<ZorvaneShareItem> item) override {
        page_.setContextAddToOtherAlbumItem(std::move(item));
    }

private:
    PhotosRootModel& page_;
    ShareLibrary& share_;
};

}  // namespace

// The page is wrapped in a host that this object owns, and the page's signals are connected here.
// A screen that passes its own host has to call itemsChanged() and presentationChanged() itself.
PhotosItemActions::PhotosItemActions(PhotosRootModel& page, ShareLibrary& share, QObject* parent)
    : PhotosItemActions(std::make_unique<PhotosPageHost>(page, share), nullptr, share, parent) {
    connect(&page, &PhotosRootModel::bootstrapChanged, this, &PhotosItemActions::menuChanged);
    connect(&page, &PhotosRootModel::itemsChanged, this, &PhotosItemActions::menuChanged);
    // This goes to the method rather than straight to sheetsChanged, because the method may first
    // have to close the share sheet.
    connect(&page, &PhotosRootModel::presentationChanged, this, &PhotosItemActions::presentationChanged);
}

PhotosItemActions::PhotosItemActions(PhotosItemActionsHost& host, ShareLibrary& share, QObject* parent)
    : PhotosItemActions(nullptr, &host, share, parent) {}

// Exactly one of ownHost and host is given; with both null, host_ would be bound through a null
// pointer. host_ reads ownHost_ after the move, which works because ownHost_ is declared first and
// so initialized first.
PhotosItemActions::PhotosItemActions(std::unique_ptr<PhotosItemActionsHost> ownHost,
                                           PhotosItemActionsHost* host, ShareLibrary& share, QObject* parent)
    : QObject(parent),
      ownHost_(std::move(ownHost)),
      host_(host ? *host : *ownHost_),
      share_(share), otherAlbums_(this), personalAlbums_(this), activitySheet_(this) {
    // canCopy() depends on the busy state and the other-album targets on the list of spaces, so
    // either change makes the view read the menu's states again.
    connect(share_.operationStatus(), &ShareOperationStatus::isBusyChanged, this, &PhotosItemActions::menuChanged);
    connect(&share_, &ShareLibrary::spacesChanged, this, &PhotosItemActions::menuChanged);
    // The sheet closed by the user is the share no longer shown, and its original no longer used.
    connect(&activitySheet_, &ActivitySheetModel::presentedChanged, this, [this] {
        if (activitySheet_.presented()) return;
        shareHold_.release();
        host_.setShowingContextShare(false);
    });
}

PhotosItemActions::~PhotosItemActions() = default;

// ---- The menu ----

bool PhotosItemActions::prepareMenu(const QString& itemID) {
    // A refusal leaves the previously prepared item in place and emits nothing.
    const std::string id = itemID.toStdString();
    if (!host_.itemMenuAllowed(id) || !find(itemID)) return false;
    // Only the ID is kept. canAddToOtherAlbum() and menuShareItem() look the item up afresh each
    // time, so one that has left the list gives false and an invalid value.
    menuItemID_ = id;
    Q_EMIT menuChanged();
    return true;
}

bool PhotosItemActions::canCopy() const { return share_.isConnected() && !share_.isBusy(); }

bool PhotosItemActions::canAddToPersonalAlbum() const { return !host_.personalAlbumChoices().empty(); }

bool PhotosItemActions::canAddToOtherAlbum() const {
    if (!menuItemID_) return false;
    const auto item = find(QString::fromStdString(*menuItemID_));
    return item && !host_.otherAlbumTargets(*item).empty();
}

void PhotosItemActions::createDownloadLink(const QString& itemID) {
    const auto item = find(itemID);
    if (!item) return;
    QPointer<PhotosItemActions> self(this);
    // Signed out, the model fails it as not signed in before any request.
    share_.createDownloadLink({item->id}, item->displayName(), linkLifetimeSeconds,
                              [self](ShareResult<ZorvaneShareCreatedDownloadLink> result) {
                                  // The answer may come after the screen and its actions are gone;
                                  // the QPointer is null then and the result is dropped.
                                  if (!self) return;
                                  if (result.error) {
                                      // A cancelled request ends silently; other errors go to the
                                      // host.
                                      if (!isCancellationError(result.error)) self->host_.downloadLinkFailed(result.error);
                                      return;
                                  }
                                  // The value is read only here, after the error branch has
                                  // returned.
                                  self->host_.setCreatedLink(std::move(*result.value));
                              });
}

void PhotosItemActions::showMetadata(const QString& itemID) {
    const auto item = find(itemID);
    if (!item || !canShowMetadata()) return;
    // The item is stored and announced before the host shows the sheet, so the sheet finds its
    // data when it opens.
    contextMetadataItem_ = item;
    Q_EMIT sheetsChanged();
    host_.setShowingContextMetadata(true);
}

void PhotosItemActions::copy(const QString& itemID) {
    // The action captures nothing and gets the object as an argument, after
    // withDownloadedOriginal() has checked that it still exists.
    withDownloadedOriginal(itemID, [](PhotosItemActions& actions, const ZorvaneShareItem&, const fs::path& file) {
        actions.copyToClipboard(file);
    });
}

void PhotosItemActions::share(const QString& itemID) {
    withDownloadedOriginal(itemID, [](PhotosItemActions& actions, const ZorvaneShareItem& item, const fs::path& file) {
        actions.shareOriginal(item, file);
    });
}

// The shared path of copy and share: folders, unknown items and a busy or disconnected library end
// it before any download. The action runs later with the item as it was when the entry was chosen.
void PhotosItemActions::withDownloadedOriginal(const QString& itemID, OriginalAction action) {
    const auto item = find(itemID);
    if (!item || item->isFolder() || !canCopy()) return;
    QPointer<PhotosItemActions> self(this);
    // Runs on the main thread, only for a download that was neither stopped nor superseded.
    share_.downloadOriginalShowingProgress(*item, [self, action = std::move(action), item = *item](const fs::path& file) {
        if (self) action(*self, item, file);
    });
}

void PhotosItemActions::copyToClipboard(const fs::path& file) {
    std::error_code error;
    // With the error_code overload a missing or unreadable file gives false instead of an
    // exception, and so takes the failure branch.
    if (!fs::is_regular_file(file, error)) {
        // The clipboard keeps what it held.
        share_.operationStatus()->setErrorMessage(std::string(copyFailureText));
        share_.operationStatus()->setStatusMessage("Failed");
        return;
    }
    copyFilesToClipboard({file});
}

void PhotosItemActions::shareOriginal(const ZorvaneShareItem& item, const fs::path& file) {
    // The hold is taken before the sheet is presented, so the file is already kept when the sheet
    // starts to use it.
    shareHold_ = ZorvaneDownloadedOriginals::hold(file);
    contextShareItems_ = {file};
    // The host's flag goes up before the sheet: presentationChanged() dismisses a presented sheet
    // whose flag is down.
    host_.setShowingContextShare(true);
    // The download's own name carries a prefix that keeps it unique in the cache; the user knows the
    // item by the library's name. Only its last component is a file name here.
    const fs::path offered = fs::path(item.displayName()).filename();
    // For example "trips/beach.jpg" is offered as "beach.jpg", while "trips/" leaves no last
    // component and "trips/.." leaves "..". The last two are no file names, so an empty name is
    // passed instead.
    const bool usable = !offered.empty() && offered != "." && offered != "..";
    activitySheet_.present(contextShareItems_, {usable ? offered.string() : std::string()});
}

void PhotosItemActions::addToPersonalAlbum(const QString& itemID) {
    const auto item = find(itemID);
    if (!item || !canAddToPersonalAlbum()) return;
    std::vector<LibraryAlbumChoiceListModel::Choice> choices;
    for (const auto& album : host_.personalAlbumChoices()) choices.push_back({album.id, album.name, {}});
    personalAlbums_.setChoices(std::move(choices));
    contextPersonalAlbumItem_ = item;
    // Marks a new ask, even for the same item, so an answer to an earlier one no longer matches.
    ++personalAlbumAsks_;
    setShowingPersonalAlbumDialog(true);
}

void PhotosItemActions::addToOtherAlbum(const QString& itemID) {
    const auto item = find(itemID);
    if (!item) return;
    // The entry is off while there is none; albums that changed since the menu opened may still
    // leave none, and the sheet says so.
    auto targets = host_.otherAlbumTargets(*item);
    std::vector<LibraryAlbumChoiceListModel::Choice> choices;
    // The choices are built in the order of the targets, so one row number fits both lists. The
    // targets are kept as well because the copy needs the whole space, not just the ID, name and
    // role shown.
    for (const auto& space : targets) choices.push_back({space.id, space.name, displayedRole(space.role)});
    otherTargets_ = std::move(targets);
    otherAlbums_.setChoices(std::move(choices));
    host_.setContextAddToOtherAlbumItem(item);
}

// ---- The personal-album dialog ----

void PhotosItemActions::choosePersonalAlbum(int row) {
    const auto& choices = personalAlbums_.choices();
    if (row < 0 || std::size_t(row) >= choices.size()) return;
    // Copied out before the dialog closes: choices refers to the model's own list, and closing
    // emits a signal whose handlers may change it.
    const std::string albumID = choices[std::size_t(row)].id;
    // The dialog closes at once, without waiting for the answer; the item stays until the addition
    // succeeds.
    setShowingPersonalAlbumDialog(false);
    if (!contextPersonalAlbumItem_) return;
    QPointer<PhotosItemActions> self(this);
    share_.addItem(contextPersonalAlbumItem_->id, albumID, [self, ask = personalAlbumAsks_](std::exception_ptr error) {
        // The host hears of the outcome even when a newer ask has replaced this one. On failure it
        // returns true and the item is kept.
        if (!self || self->host_.personalAlbumAdditionEnded(error)) return;
        // An item asked about since, while this one's request ran, keeps its place in the dialog.
        if (ask != self->personalAlbumAsks_) return;
        self->contextPersonalAlbumItem_.reset();
        Q_EMIT self->sheetsChanged();
    });
}

void PhotosItemActions::cancelPersonalAlbum() {
    contextPersonalAlbumItem_.reset();
    setShowingPersonalAlbumDialog(false);
}

void PhotosItemActions::setShowingPersonalAlbumDialog(bool showing) {
    if (showing == showingPersonalAlbumDialog_) return;
    showingPersonalAlbumDialog_ = showing;
    Q_EMIT sheetsChanged();
}

// ---- The add-to-other-album sheet ----

bool PhotosItemActions::showingOtherAlbumSheet() const { return host_.contextAddToOtherAlbumItem().has_value(); }

void PhotosItemActions::chooseOtherAlbum(int row) {
    // A copy, not a reference, since the host's own item is cleared at the end. A row outside the
    // targets does nothing and leaves the sheet open.
    const auto item = host_.contextAddToOtherAlbumItem();
    if (!item || row < 0 || std::size_t(row) >= otherTargets_.size()) return;
    const ZorvaneShareSpace space = otherTargets_[std::size_t(row)];
    share_.copyItem(*item, space);
    // The sheet counts as shown exactly while the host holds an item, so clearing it closes the
    // sheet.
    host_.setContextAddToOtherAlbumItem(std::nullopt);
}

void PhotosItemActions::cancelOtherAlbum() { host_.setContextAddToOtherAlbumItem(std::nullopt); }

// ---- The link sheet ----

QString PhotosItemActions::createdLinkURL() const {
    const auto& link = host_.createdLink();
    return link ? QString::fromStdString(link->url) : QString();
}

void PhotosItemActions::copyCreatedLink() {
    if (const auto& link = host_.createdLink()) copyLinkToClipboard(link->url);
}

void PhotosItemActions::dismissCreatedLink() { host_.setCreatedLink(std::nullopt); }

// ---- State ----

void PhotosItemActions::setCanShowMetadata(bool can) {
    if (can == canShowMetadata_) return;
    canShowMetadata_ = can;
    Q_EMIT menuChanged();
}

QVariant PhotosItemActions::menuShareItem() const {
    const auto item = menuItemID_ ? find(QString::fromStdString(*menuItemID_)) : std::nullopt;
    return item ? QVariant::fromValue(*item) : QVariant();
}

// Built from the stored copy, so unlike menuShareItem() it still has its data after the item has
// left the host's list.
QVariantMap PhotosItemActions::metadataItem() const {
    return contextMetadataItem_ ? PhotosItemListModel::itemMap(*contextMetadataItem_) : QVariantMap();
}

QVariant PhotosItemActions::metadataShareItem() const {
    return contextMetadataItem_ ? QVariant::fromValue(*contextMetadataItem_) : QVariant();
}

void PhotosItemActions::presentationChanged() {
    // A sign-out closes the share sheet with the rest.
    if (!host_.isShowingContextShare() && activitySheet_.presented()) activitySheet_.dismiss();
    Q_EMIT sheetsChanged();
}

// A linear search that returns a copy of the first match, or nothing for an unknown ID. Callers
// may keep the copy across a reload of the host's list.
std::optional<ZorvaneShareItem> PhotosItemActions::find(const QString& itemID) const {
    const std::string id = itemID.toStdString();
    const auto& items = host_.menuItems();
    const auto found = std::find_if(items.begin(), items.end(), [&](const ZorvaneShareItem& item) { return item.id == id; });
    if (found == items.end()) return std::nullopt;
    return *found;
}

}  // namespace kestrune

#include "moc_PhotosItemActions.cpp"
