/*
 * Two independent requests fill the screen: the album's items, asked for at every connected
 * appearance and refresh, and the vault space, asked for at an appearance while it is unknown.
 * Both callbacks hold the model through a QPointer, so an answer that arrives after its deletion
 * does nothing. The item loads are numbered because they can overlap, while the vault request is
 * kept single by a flag.
 */
#include "collections/ui/PersonalAlbumModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareLibrary.hpp"

#include <QPointer>

namespace kestrune {

// The base class is initialised before the members, so the scope is built from albumID before
// albumID_ takes the string over.
PersonalAlbumModel::PersonalAlbumModel(ShareLibrary& share, SceneRestorationModel& restoration,
                                             ImmersivePresenting& presenter, std::string albumID,
                                             std::string albumName, QObject* parent)
    : AlbumGridModel(share, restoration, presenter, AlbumGridRules::personalScope(albumID), parent),
      albumID_(std::move(albumID)),
      albumName_(std::move(albumName)) {}

void PersonalAlbumModel::appear() {
    if (!share().isConnected()) return;
    loadAlbumItems();
    if (!personalVaultSpaceID_) loadVaultSpace();
}

void PersonalAlbumModel::refresh() {
    if (!share().isConnected()) return;
    share().retryFailedPreviews();
    loadAlbumItems();
}

void PersonalAlbumModel::loadAlbumItems() {
    // If load 1 is pending and a refresh starts load 2, answer 1 finds 1 != 2 and returns before
    // setLoading(false), so the loading state lasts until answer 2.
    const std::uint64_t number = ++loadNumber_;
    setLoading(true);
    QPointer<PersonalAlbumModel> self(this);
    share().loadPersonalAlbumItems(albumID_, [self, number](ShareResult<std::vector<ZorvaneShareItem>> result) {
        // Overlapping loads: the newest one alone speaks, whatever order the answers come in.
        if (!self || number != self->loadNumber_) return;
        self->setLoading(false);
        if (result.error) {
            // What is shown stays: a failure says why instead of emptying the album.
            if (!isCancellationError(result.error)) self->setError(shareErrorText(result.error));
            return;
        }
        self->setItems(std::move(*result.value));
        self->restoreViewerIfNeeded();
    });
}

void PersonalAlbumModel::loadVaultSpace() {
    if (askingVault_) return;
    askingVault_ = true;
    QPointer<PersonalAlbumModel> self(this);
    share().loadLibraryBootstrap([self](ShareResult<ZorvaneLibraryBootstrap> result) {
        if (!self) return;
        // Cleared before the failure check, or one failed request would block every later one.
        self->askingVault_ = false;
        // A failure leaves upload off until the screen shows again.
        if (result.error || self->personalVaultSpaceID_) return;
        // canAdd() follows this value, so the signal comes right after it is set.
        self->personalVaultSpaceID_ = result.value->personalVaultSpaceID;
        Q_EMIT self->canAddChanged();
    });
}

std::vector<std::string> PersonalAlbumModel::anonymousLinkIDs() const {
    return {selected().begin(), selected().end()};
}

std::optional<ZorvaneLibraryUploadTarget> PersonalAlbumModel::uploadTarget() const {
    return AlbumGridRules::personalUploadTarget(albumID_, albumName_, personalVaultSpaceID_);
}

void PersonalAlbumModel::downloadLinkFailed(const std::exception_ptr& error) { setError(shareErrorText(error)); }

}  // namespace kestrune

#include "moc_PersonalAlbumModel.cpp"
