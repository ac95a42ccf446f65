/*
 * Turns the state of the photo page and the signed-in library into what the controls over the grid
 * show, and turns their use into calls back on the page. Sort, filter and selection stay in the
 * page; kept here are just the two album choosers and whether the second is showing. Changes in
 * the page or the library are passed on through the one signal `changed`, after which the getters
 * are read afresh. Work on a selection goes through ShareLibrary, whose answers come back in
 * callbacks that hold a QPointer and do nothing once their model is gone.
 */
#include "photos/ui/PhotosTopBarModel.hpp"

#include "photos/LibrarySharedAlbums.hpp"
#include "photos/PhotosTopBarRules.hpp"
#include "photos/ListedSelection.hpp"
#include "photos/ui/PhotosRootModel.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <QPointer>

#include <algorithm>

namespace kestrune {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// After these, the ids still to go would fail the same way.
bool endsAdditions(const std::exception_ptr& error) {
    // Asked with a non-null error only: rethrow_exception needs one.
    if (isCancellationError(error)) return true;
    try {
        std::rethrow_exception(error);
    } catch (const ZorvaneShareError& shareError) {
        return shareError.kind() == ZorvaneShareError::Kind::notAuthenticated;
    } catch (...) {
        return false;
    }
}

}  // namespace

// One run of "Add Selected to Personal Album".
struct PhotosTopBarModel::Addition {
    std::string albumID;
    std::string albumName;
    std::vector<std::string> ids;
    std::size_t next = 0;
    std::set<std::string> failed;
};

// The page holds its top bar as a member declared before its upload and zoom models, so those do
// not exist yet while this runs. Connect here, but call nothing on the page that reaches them.
PhotosTopBarModel::PhotosTopBarModel(PhotosRootModel& page, ShareLibrary& share, QObject* parent)
    : QObject(parent), page_(page), share_(share), albumFilterSheet_(this), selectionAlbums_(this) {
    for (auto signal : {&PhotosRootModel::selectingChanged, &PhotosRootModel::selectedChanged,
                        &PhotosRootModel::albumFilterChanged, &PhotosRootModel::albumFilterUnsupportedChanged,
                        &PhotosRootModel::bootstrapChanged, &PhotosRootModel::sortChanged,
                        &PhotosRootModel::filterChanged, &PhotosRootModel::viewerPresentingChanged}) {
        connect(&page_, signal, this, &PhotosTopBarModel::changed);
    }
    connect(&share_, &ShareLibrary::isConnectedChanged, this, &PhotosTopBarModel::changed);
    connect(&share_, &ShareLibrary::spacesChanged, this, &PhotosTopBarModel::changed);
    connect(share_.operationStatus(), &ShareOperationStatus::isBusyChanged, this, &PhotosTopBarModel::changed);
    // The sheet closed, by Apply or Cancel, is the filter no longer being chosen.
    connect(&albumFilterSheet_, &LibraryAlbumFilterSheetModel::presentedChanged, this,
            [this] { page_.setShowingAlbumFilter(albumFilterSheet_.presented()); });
    // A sign-out closes what was open.
    connect(&share_, &ShareLibrary::isConnectedChanged, this, [this] {
        // The signal also comes on signing in, when there is nothing to close.
        if (share_.isConnected()) return;
        albumFilterSheet_.cancel();
        setShowingSelectionAlbumDialog(false);
    });
}

bool PhotosTopBarModel::shown() const { return share_.isConnected() && !page_.viewerPresenting(); }

QString PhotosTopBarModel::title() const {
    return qt(PhotosTopBarRules::title(page_.selecting(), page_.selected().size()));
}

bool PhotosTopBarModel::showsAlbumSummary() const { return albumFiltered() && !page_.selecting(); }

// Both branches are lvalues of one const type, so the reference binds to the page's own list or to
// the empty one without copying either.
QString PhotosTopBarModel::albumSummary() const {
    static const std::vector<ZorvanePersonalAlbum> none;
    const auto& albums = page_.bootstrap() ? page_.bootstrap()->personalAlbums : none;
    return qt(PhotosTopBarRules::albumFilterSummary(page_.albumFilterUnsupported(), page_.albumFilterTokens(), albums,
                                                       share_.spaces()));
}

bool PhotosTopBarModel::albumFiltered() const { return !page_.albumFilterTokens().empty(); }

QString PhotosTopBarModel::chooseAlbumsTitle() const {
    return qt(PhotosTopBarRules::chooseAlbumsTitle(page_.albumFilterTokens().size()));
}

bool PhotosTopBarModel::canAdd() const { return !page_.uploadTargets().empty(); }

// The row is the position in allZorvaneLibrarySorts, the same numbering chooseSort takes back, so
// a menu must list its rows in that order.
int PhotosTopBarModel::sortRow() const {
    const auto found = std::find(allZorvaneLibrarySorts.begin(), allZorvaneLibrarySorts.end(), page_.sort());
    return int(found - allZorvaneLibrarySorts.begin());
}

int PhotosTopBarModel::filterRow() const {
    const auto found =
        std::find(allZorvaneLibraryMediaFilters.begin(), allZorvaneLibraryMediaFilters.end(), page_.filter());
    return int(found - allZorvaneLibraryMediaFilters.begin());
}

bool PhotosTopBarModel::selecting() const { return page_.selecting(); }

bool PhotosTopBarModel::showsSelectionMenu() const { return page_.selecting() && !page_.selected().empty(); }

bool PhotosTopBarModel::canSaveToPhotos() const { return share_.isConnected() && !share_.isBusy(); }

// Also the guard that lets addSelectionToPersonalAlbum dereference the bootstrap, which is empty
// until one has arrived.
bool PhotosTopBarModel::canAddToPersonalAlbum() const {
    return page_.bootstrap() && !page_.bootstrap()->personalAlbums.empty();
}

void PhotosTopBarModel::toggleSelecting() {
    // The next state is worked out from all three values before the first is written, since each
    // write can signal and change what a later read would see.
    const auto next = PhotosTopBarRules::toggled({page_.selecting(), page_.selected(), page_.selectionDragActive()});
    page_.setSelecting(next.selecting);
    page_.setSelectionDragActive(next.dragActive);
    page_.setSelected(next.selected);
}

void PhotosTopBarModel::leaveSelection() {
    // Without the check, a call outside selection mode would turn it on.
    if (page_.selecting()) toggleSelecting();
}

void PhotosTopBarModel::add() {
    if (canAdd()) page_.beginUpload();
}

void PhotosTopBarModel::chooseSort(int row) {
    if (row < 0 || std::size_t(row) >= allZorvaneLibrarySorts.size()) return;
    page_.chooseSort(allZorvaneLibrarySorts[std::size_t(row)]);
}

void PhotosTopBarModel::chooseFilter(int row) {
    if (row < 0 || std::size_t(row) >= allZorvaneLibraryMediaFilters.size()) return;
    page_.chooseFilter(allZorvaneLibraryMediaFilters[std::size_t(row)]);
}

void PhotosTopBarModel::showAllPhotos() { page_.applyAlbumFilter(LibraryAlbumFilter{}); }

void PhotosTopBarModel::chooseAlbums() {
    const auto& bootstrap = page_.bootstrap();
    // The sheet's callback needs just the page, so it guards that rather than this model.
    QPointer<PhotosRootModel> page(&page_);
    albumFilterSheet_.present(bootstrap ? bootstrap->personalAlbums : std::vector<ZorvanePersonalAlbum>{},
                              sharedAlbumCandidates(share_.spaces()), page_.albumFilterTokens(),
                              [page](LibraryAlbumFilter tokens) {
                                  if (page) page->applyAlbumFilter(tokens);
                              });
}

// ---- The selection ----

void PhotosTopBarModel::saveSelectionToPhotos() {
    std::vector<ZorvaneShareItem> chosen;
    // Walking the listed items gives the grid's order and skips selected ids that are no longer
    // listed, so `chosen` can be empty while the selection is not.
    for (const auto& item : page_.items()) {
        if (page_.selected().contains(item.id)) chosen.push_back(item);
    }
    if (chosen.empty() || !canSaveToPhotos()) return;
    QPointer<PhotosRootModel> page(&page_);
    share_.saveToPhotos(chosen, [page](const std::set<std::string>& notSaved) {
        if (!page) return;
        // What was not saved stays selected for another try: with 5 chosen and 2 not saved, those
        // 2 remain and selection mode stays on.
        page->setSelected(notSaved);
        if (notSaved.empty()) page->setSelecting(false);
    });
}

void PhotosTopBarModel::addSelectionToPersonalAlbum() {
    if (!canAddToPersonalAlbum() || page_.selected().empty()) return;
    std::vector<LibraryAlbumChoiceListModel::Choice> choices;
    for (const auto& album : page_.bootstrap()->personalAlbums) choices.push_back({album.id, album.name, {}});
    selectionAlbums_.setChoices(std::move(choices));
    setShowingSelectionAlbumDialog(true);
}

void PhotosTopBarModel::cancelSelectionAlbum() { setShowingSelectionAlbumDialog(false); }

void PhotosTopBarModel::chooseSelectionAlbum(int row) {
    // The row counts into the choices copied when the dialog opened, so a bootstrap arriving
    // meanwhile cannot shift it to another album.
    const auto& choices = selectionAlbums_.choices();
    if (row < 0 || std::size_t(row) >= choices.size()) return;
    setShowingSelectionAlbumDialog(false);
    auto addition = std::make_shared<Addition>();
    addition->albumID = choices[std::size_t(row)].id;
    addition->albumName = choices[std::size_t(row)].title;
    // In the grid's order, so a run reads as the user sees it.
    for (const auto& id : page_.selectionOrder()) {
        if (page_.selected().contains(id)) addition->ids.push_back(id);
    }
    // The selection may have emptied while the dialog was up. An empty run would count as a
    // success in additionEnded and end selection mode.
    if (addition->ids.empty()) return;
    addNext(addition);
}

// Adds one id at a time: each answer advances `next` and calls this again. The callback shares
// ownership of the run, which keeps it alive between requests.
void PhotosTopBarModel::addNext(const std::shared_ptr<Addition>& addition) {
    if (addition->next == addition->ids.size()) return additionEnded(*addition);
    if (!share_.isConnected()) {
        // Signed out meanwhile: nothing more can be added.
        addition->failed.insert(addition->ids.begin() + std::ptrdiff_t(addition->next), addition->ids.end());
        return additionEnded(*addition);
    }
    const std::string id = addition->ids[addition->next];
    QPointer<PhotosTopBarModel> self(this);
    share_.addItem(id, addition->albumID, [self, addition, id](std::exception_ptr error) {
        if (!self) return;
        ++addition->next;
        if (error) {
            if (endsAdditions(error)) {
                // `next` has already moved past the refused id, hence the step back. With ids a,
                // b, c and b refused as not signed in, `next` is 2, and b and c are both marked
                // failed. An ordinary failure of b marks b alone and goes on to c.
                addition->failed.insert(addition->ids.begin() + std::ptrdiff_t(addition->next - 1),
                                        addition->ids.end());
                return self->additionEnded(*addition);
            }
            addition->failed.insert(id);
        }
        self->addNext(addition);
    });
}

void PhotosTopBarModel::additionEnded(const Addition& addition) {
    if (addition.failed.empty()) {
        page_.setSelecting(false);
        page_.setSelected({});
        page_.requestReload();
        return;
    }
    // A reload would clear the line; the added items change no list the grid shows unfiltered.
    page_.setSelected(listedSelection(addition.failed, page_.selectionOrder()));
    // The numbers come from the run: 3 ids with 1 added give 2 and 3. After a sign-out no error is
    // set.
    if (share_.isConnected()) {
        page_.setError(
            PhotosTopBarRules::additionFailureText(addition.failed.size(), addition.ids.size(), addition.albumName));
    }
}

void PhotosTopBarModel::createAnonymousLink() {
    const std::vector<std::string> ids(page_.selected().begin(), page_.selected().end());
    if (ids.empty()) return;
    QPointer<PhotosRootModel> page(&page_);
    // Signed out, the model fails it as not signed in before any request.
    share_.createDownloadLink(ids, {}, linkLifetimeSeconds, [page](ShareResult<ZorvaneShareCreatedDownloadLink> result) {
        if (!page) return;
        if (result.error) {
            // A cancelled request leaves no message, and on any failure the selection and its mode
            // stay as they were.
            if (!isCancellationError(result.error)) page->setError(shareErrorText(result.error));
            return;
        }
        page->setCreatedLink(std::move(*result.value));
        page->setSelecting(false);
        page->setSelected({});
    });
}

void PhotosTopBarModel::setShowingSelectionAlbumDialog(bool showing) {
    // Closing a dialog that is not open, as a sign-out may do, emits nothing.
    if (showing == showingSelectionAlbumDialog_) return;
    showingSelectionAlbumDialog_ = showing;
    Q_EMIT changed();
}

}  // namespace kestrune

#include "moc_PhotosTopBarModel.cpp"
