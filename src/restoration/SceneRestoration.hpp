#pragma once

#include "restoration/SceneSnapshotStore.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrune {

// The live restoration state of one window: the snapshot its views restore from, bound to the
// window's identifier and activated for the signed-in account. Views write through update(), which
// refuses a write for any account but the active one; every accepted change is saved to the
// window's account file, and the section also to its root file, so it survives sign-out. The
// files are written by the process's snapshot writer, off this thread; reading one through any
// store waits for its queued write, and a restoration going away waits for its own.
//
// Confined to the user-interface thread. A view-model wrapper observes it through the change
// callback, which runs after the field has changed.
class SceneRestoration {
public:
    enum class Change { snapshot, presentationRevision };
    using ChangeCallback = std::function<void(Change)>;

    explicit SceneRestoration(std::optional<std::filesystem::path> directory = std::nullopt);
    ~SceneRestoration();
    SceneRestoration(const SceneRestoration&) = delete;
    SceneRestoration& operator=(const SceneRestoration&) = delete;

    void setChangeCallback(ChangeCallback callback) { onChange_ = std::move(callback); }

    const SceneSnapshot& snapshot() const { return snapshot_; }
    std::uint64_t presentationRevision() const { return presentationRevision_; }
    bool restoredFromDisk() const { return restoredFromDisk_; }
    const std::optional<std::string>& sceneID() const { return sceneID_; }
    const std::optional<std::string>& activeAccountID() const { return activeAccountID_; }
    const SceneSnapshotStore& store() const { return store_; }

    // Counts applied navigation requests; only the window's root view moves it.
    void incrementPresentationRevision();

    // Binds the window's identifier and shows its root snapshot; no account is active afterwards.
    // The same identifier again changes nothing. Writes nothing.
    void bind(const std::string& sceneID);
    // Shows the account's own snapshot (or its defaults) with the window's saved section. Ignored
    // for an empty account, the account already active, or before a window is bound. Writes nothing.
    void activate(const std::string& accountID);
    // Records the section in the root file (every call, once bound) and, with an account, in the
    // account's snapshot and file; without one, only in memory.
    void select(RestorationSection section);
    // Forgets the account: its file is removed and the window falls back to Vessa or Photos.
    void deactivateAccount();
    // Applies `mutation` when `accountID` is the active account; publishes and saves only a
    // snapshot that changed. Save failures keep the change in memory and are otherwise ignored.
    void update(const std::optional<std::string>& accountID, const std::function<void(SceneSnapshot&)>& mutation);

private:
    void publish(SceneSnapshot snapshot);
    void saveQuietly(const SceneSnapshot& snapshot, const std::string& key) const;
    std::string rootKey() const { return *sceneID_ + ":root"; }

    SceneSnapshot snapshot_;
    std::uint64_t presentationRevision_ = 0;
    bool restoredFromDisk_ = false;
    std::optional<std::string> sceneID_;
    std::optional<std::string> activeAccountID_;
    SceneSnapshotStore store_;
    ChangeCallback onChange_;
};

}  // namespace kestrune
