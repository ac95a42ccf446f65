/*
 * Loads an item's metadata through the sharing model and turns the answer into sections or an
 * error text. Each setter and each account signal ends in refresh(), which starts a load when the
 * identity is new and then publishes. The answer comes back through a callback that checks it is
 * still wanted before it stores anything. What shows is derived in state() by comparing the loaded
 * identity with the current one.
 */
#include "viewer/ui/ZorvaneRemoteMetadataDetails.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "viewer/ZorvaneMetadataBuilders.hpp"
#include "viewer/ZorvaneRemoteMetadataIdentity.hpp"

namespace kestrune {

ZorvaneRemoteMetadataDetails::ZorvaneRemoteMetadataDetails(QObject* parent) : QObject(parent), sections_(this) {}

void ZorvaneRemoteMetadataDetails::setItem(const ZorvaneShareItem& item) {
    if (item_ == item) return;
    item_ = item;
    refresh();
}

void ZorvaneRemoteMetadataDetails::setShareViewModel(ShareLibrary* model) {
    if (model_ == model) return;
    // Drops the old model's signals first, so it can no longer trigger a refresh; on the first
    // call the connections are empty and disconnecting does nothing.
    disconnect(accountConnection_);
    disconnect(generationConnection_);
    model_ = model;
    if (model_) {
        accountConnection_ = connect(model_, &ShareLibrary::authenticatedAccountIDChanged, this,
                                     &ZorvaneRemoteMetadataDetails::refresh);
        generationConnection_ = connect(model_, &ShareLibrary::accountGenerationChanged, this,
                                        &ZorvaneRemoteMetadataDetails::refresh);
    }
    refresh();
}

void ZorvaneRemoteMetadataDetails::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    // A later activation is a new appearance: it loads again, as a block shown anew does.
    if (!active_) loadingIdentity_.reset();
    refresh();
}

std::string ZorvaneRemoteMetadataDetails::identity() const {
    if (!model_ || !item_) return {};
    return remoteMetadataIdentity(model_->authenticatedAccountID(), model_->accountGeneration(), *item_);
}

ZorvaneRemoteMetadataDetails::State ZorvaneRemoteMetadataDetails::state() const {
    // A result counts only for the identity it was loaded for: metadata loaded under one account
    // reads as Loading once the account changes, even while inactive, when no new load has cleared
    // it.
    if (!loadedIdentity_ || *loadedIdentity_ != identity()) return State::Loading;
    if (metadata_) return State::Loaded;
    return errorMessage_ ? State::Failed : State::Loading;
}

void ZorvaneRemoteMetadataDetails::refresh() {
    // An empty loadingIdentity_ differs from every string, so the first refresh after activation
    // loads; a repeated signal with the same identity does not.
    if (active_ && model_ && item_ && loadingIdentity_ != identity()) load();
    publish();
}

void ZorvaneRemoteMetadataDetails::load() {
    const std::string key = identity();
    loadingIdentity_ = key;
    metadata_.reset();
    errorMessage_.reset();
    loadedIdentity_.reset();
    ++loadCount_;
    // The identity alone can't tell loads apart: going from item A to B and back to A makes loads
    // 1, 2 and 3, and the answer to load 1 matches the key but not serial 3.
    const std::uint64_t serial = loadCount_;
    QPointer<ZorvaneRemoteMetadataDetails> self(this);
    model_->loadRemoteMetadata(*item_, [self, key, serial](ShareResult<ZorvaneMediaMetadata> result) {
        // Dropped when the block went, a newer load started, or what it is for changed meanwhile.
        if (!self || self->loadCount_ != serial || !self->active_ || self->identity() != key) return;
        if (result.error) {
            // loadingIdentity_ keeps the key, so refresh() does not retry by itself; a changed
            // identity or a new activation does.
            if (isCancellationError(result.error)) return;
            self->errorMessage_ = shareErrorText(result.error);
        } else if (result.value) {
            self->metadata_ = std::move(*result.value);
        } else {
            return;
        }
        // Must be set before publish(), since state() stays at Loading without it.
        self->loadedIdentity_ = key;
        self->publish();
    });
}

void ZorvaneRemoteMetadataDetails::publish() {
    const State shown = state();
    // Loaded implies metadata_ holds a value, so the dereference is valid; the other states empty
    // the list.
    sections_.setSections(shown == State::Loaded ? mediaMetadataSections(*metadata_)
                                                 : std::vector<ZorvaneMetadataSection>{});
    Q_EMIT stateChanged();
}

}  // namespace kestrune

#include "moc_ZorvaneRemoteMetadataDetails.cpp"
