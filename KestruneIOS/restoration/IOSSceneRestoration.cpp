/*
 * Keeps one window's snapshot in memory, reports changes through onChange_ and stores them through
 * store_. bind must come first, then activate, before update has any effect. Two records are used:
 * one under the scene's ID, tied to an account, and one under rootKey() with an empty account,
 * which holds the chosen section.
 */
#include "restoration/IOSSceneRestoration.hpp"

#include "restoration/IOSSceneSnapshotWriter.hpp"

namespace kestrune {

IOSSceneRestoration::IOSSceneRestoration(std::optional<std::filesystem::path> directory)
    : store_(std::move(directory)) {}

// Also what an earlier binding queued, so that nothing lands after the window is gone.
IOSSceneRestoration::~IOSSceneRestoration() { IOSSceneSnapshotWriter::shared().finishAll(); }

void IOSSceneRestoration::incrementPresentationRevision() {
    ++presentationRevision_;
    if (onChange_) onChange_(Change::presentationRevision);
}

void IOSSceneRestoration::publish(IOSSceneSnapshot snapshot) {
    // An equal snapshot raises no callback, so repeated calls with the same state cause no
    // notifications.
    if (snapshot == snapshot_) return;
    snapshot_ = std::move(snapshot);
    if (onChange_) onChange_(Change::snapshot);
}

void IOSSceneRestoration::saveQuietly(const IOSSceneSnapshot& snapshot, const std::string& key) const {
    try {
        store_.saveSoon(snapshot, key);
    } catch (const std::exception&) {
        // The window keeps showing the change; the file keeps its previous content.
    }
}

void IOSSceneRestoration::bind(const std::string& sceneID) {
    if (sceneID_ == sceneID) return;
    sceneID_ = sceneID;
    // The account is cleared with the scene change, so activate must run again before the new
    // scene's own record is loaded.
    activeAccountID_.reset();
    restoredFromDisk_ = false;
    auto root = store_.load(rootKey(), "");
    publish(root ? std::move(*root) : IOSSceneSnapshot{});
}

void IOSSceneRestoration::activate(const std::string& accountID) {
    if (accountID.empty() || activeAccountID_ == accountID || !sceneID_) return;
    activeAccountID_ = accountID;
    auto loaded = store_.load(*sceneID_, accountID);
    restoredFromDisk_ = loaded.has_value();
    IOSSceneSnapshot next =
        loaded ? std::move(*loaded) : IOSSceneSnapshot::initial(accountID, IOSRestorationSection::photos);
    // The root record's section wins: a scene saved on photos opens on collections if the root
    // record says collections.
    if (const auto root = store_.load(rootKey(), "")) next.section = root->section;
    publish(std::move(next));
}

void IOSSceneRestoration::select(IOSRestorationSection section) {
    if (sceneID_) saveQuietly(IOSSceneSnapshot::initial("", section), rootKey());
    if (activeAccountID_) {
        IOSSceneSnapshot next = snapshot_;
        next.section = section;
        if (next == snapshot_) return;
        publish(next);
        // activate sets an account only once a scene is bound, so sceneID_ holds a value here.
        saveQuietly(snapshot_, *sceneID_);
    } else {
        IOSSceneSnapshot next = snapshot_;
        next.section = section;
        publish(std::move(next));
    }
}

void IOSSceneRestoration::deactivateAccount() {
    // Read before publish resets the snapshot. Collections turns into photos below; vessa is kept.
    const IOSRestorationSection noted = snapshot_.section;
    if (sceneID_) store_.remove(*sceneID_);
    // Must be cleared before select below, which could otherwise save a scene record again right
    // after its removal.
    activeAccountID_.reset();
    restoredFromDisk_ = false;
    publish(IOSSceneSnapshot{});
    select(noted == IOSRestorationSection::vessa ? IOSRestorationSection::vessa : IOSRestorationSection::photos);
}

void IOSSceneRestoration::update(const std::optional<std::string>& accountID,
                                 const std::function<void(IOSSceneSnapshot&)>& mutation) {
    if (!accountID || !activeAccountID_ || *accountID != *activeAccountID_) return;
    IOSSceneSnapshot next = snapshot_;
    mutation(next);
    // The record stays the active account's, whatever the view did to it.
    next.accountID = *activeAccountID_;
    next.version = IOSSceneSnapshot::currentVersion;
    if (next == snapshot_) return;
    publish(std::move(next));
    if (sceneID_) saveQuietly(snapshot_, *sceneID_);
}

}  // namespace kestrune
