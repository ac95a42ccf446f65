/*
 * Keeps one window's snapshot in step with two records: a root one that carries the section, and
 * one for the active account. bind() has to come before activate(), and activate() before update()
 * has any effect. A change is first published, which sets the field and then notifies, and only
 * then queued for saving, so a failed save does not undo it.
 */
#include "restoration/SceneRestoration.hpp"

#include "restoration/SceneSnapshotWriter.hpp"

namespace kestrune {

SceneRestoration::SceneRestoration(std::optional<std::filesystem::path> directory)
    : store_(std::move(directory)) {}

// Also what an earlier binding queued, so that nothing lands after the window is gone.
SceneRestoration::~SceneRestoration() { SceneSnapshotWriter::shared().finishAll(); }

void SceneRestoration::incrementPresentationRevision() {
    ++presentationRevision_;
    if (onChange_) onChange_(Change::presentationRevision);
}

void SceneRestoration::publish(SceneSnapshot snapshot) {
    if (snapshot == snapshot_) return;
    snapshot_ = std::move(snapshot);
    if (onChange_) onChange_(Change::snapshot);
}

void SceneRestoration::saveQuietly(const SceneSnapshot& snapshot, const std::string& key) const {
    try {
        store_.saveSoon(snapshot, key);
    } catch (const std::exception&) {
        // The window keeps showing the change; the file keeps its previous content.
    }
}

void SceneRestoration::bind(const std::string& sceneID) {
    if (sceneID_ == sceneID) return;
    sceneID_ = sceneID;
    activeAccountID_.reset();
    restoredFromDisk_ = false;
    auto root = store_.load(rootKey(), "");
    // The scene, account and disk flag are settled before this, because the callback may read
    // them.
    publish(root ? std::move(*root) : SceneSnapshot{});
}

void SceneRestoration::activate(const std::string& accountID) {
    if (accountID.empty() || activeAccountID_ == accountID || !sceneID_) return;
    activeAccountID_ = accountID;
    auto loaded = store_.load(*sceneID_, accountID);
    restoredFromDisk_ = loaded.has_value();
    SceneSnapshot next =
        loaded ? std::move(*loaded) : SceneSnapshot::initial(accountID, RestorationSection::photos);
    // The root record's section wins over the account's own: if the account file says collections
    // and the root says photos, photos is shown.
    if (const auto root = store_.load(rootKey(), "")) next.section = root->section;
    publish(std::move(next));
}

void SceneRestoration::select(RestorationSection section) {
    // This comes before the unchanged check below, so the root record is written even when the
    // snapshot already shows this section.
    if (sceneID_) saveQuietly(SceneSnapshot::initial("", section), rootKey());
    if (activeAccountID_) {
        SceneSnapshot next = snapshot_;
        next.section = section;
        if (next == snapshot_) return;
        publish(next);
        // An active account implies a bound scene: activate() refuses without one, and sceneID_ is
        // not cleared later.
        saveQuietly(snapshot_, *sceneID_);
    } else {
        SceneSnapshot next = snapshot_;
        next.section = section;
        publish(std::move(next));
    }
}

void SceneRestoration::deactivateAccount() {
    const RestorationSection noted = snapshot_.section;
    if (sceneID_) store_.remove(*sceneID_);
    activeAccountID_.reset();
    restoredFromDisk_ = false;
    publish(SceneSnapshot{});
    // With the account already cleared, select() writes only the root record and does not bring
    // back the removed account file. The section was noted earlier because publish() has just
    // reset it.
    select(noted == RestorationSection::vessa ? RestorationSection::vessa : RestorationSection::photos);
}

void SceneRestoration::update(const std::optional<std::string>& accountID,
                                 const std::function<void(SceneSnapshot&)>& mutation) {
    if (!accountID || !activeAccountID_ || *accountID != *activeAccountID_) return;
    SceneSnapshot next = snapshot_;
    // The mutation works on a copy, so if it throws, the live snapshot is untouched.
    mutation(next);
    // The record stays the active account's, whatever the view did to it.
    next.accountID = *activeAccountID_;
    next.version = SceneSnapshot::currentVersion;
    if (next == snapshot_) return;
    publish(std::move(next));
    if (sceneID_) saveQuietly(snapshot_, *sceneID_);
}

}  // namespace kestrune
