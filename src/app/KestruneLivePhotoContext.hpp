#pragma once

#include "app/KestruneLivePhotoEntity.hpp"
#include "platform/concurrency/Clock.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kestrune {

// Which window owns the shown Live Photo, and when it selected it (or last confirmed it).
struct KestruneLivePhotoContextOwnership {
    std::optional<std::string> sceneID;
    std::optional<Clock::TimePoint> selectedAt;

    bool operator==(const KestruneLivePhotoContextOwnership&) const = default;
};

// The process-wide record of the Live Photo that some window shows on its Vessa page, for the
// export and the Live Photo query. A window takes it over by showing a Live Photo; only the owner
// clears or refreshes it. A selection counts for five minutes, measured on a steady clock, so that
// a change of the wall clock neither refuses a fresh one nor revives a stale one.
//
// Main thread only: the windows write it and the intents read it there.
class KestruneLivePhotoContext {
public:
    // How old a selection may be and still count.
    static constexpr std::chrono::seconds maxSelectionAge{300};

    // Looks the Live Photo with this identifier up in the photo library now, as the entity built
    // from what the library holds; throws the library's errors (no access, gone, no Live Photo).
    using AssetLookup = std::function<KestruneLivePhotoEntity(const std::string& localIdentifier)>;

    static KestruneLivePhotoContext& shared();

    // `clock` must outlive the context.
    explicit KestruneLivePhotoContext(Clock& clock = SystemClock::shared()) : clock_(clock) {}
    KestruneLivePhotoContext(const KestruneLivePhotoContext&) = delete;
    KestruneLivePhotoContext& operator=(const KestruneLivePhotoContext&) = delete;

    const std::optional<KestruneLivePhotoEntity>& entity() const { return entity_; }
    const KestruneLivePhotoContextOwnership& ownership() const { return ownership_; }

    // The window shows `asset` (none: it shows no Live Photo). Showing one takes the context over,
    // timed now unless the window already owns that same Live Photo; showing none clears the
    // window's own context and leaves another window's alone.
    void update(const std::optional<KestruneLivePhotoEntity>& asset, const std::string& sceneID);
    // The window no longer shows its Live Photo.
    void clear(const std::string& sceneID);
    // The window still shows its Live Photo while it leaves the front: its selection counts from now.
    void refreshSelection(const std::string& sceneID);

    // The Live Photo to export, looked up afresh: the current one when it is fresh and agrees
    // with `requested` (when one is asked for). Throws KestruneIntentError unlockRequired while
    // protected data is unavailable, KestruneLivePhotoExportError noCurrentLivePhoto when nothing
    // fresh is shown or another photo is asked for, and the lookup's errors.
    KestruneLivePhotoEntity resolveAsset(const std::optional<KestruneLivePhotoEntity>& requested,
                                         bool protectedDataAvailable, const AssetLookup& lookup) const;
    // None when nothing is shown; otherwise the current Live Photo resolved as above.
    std::optional<KestruneLivePhotoEntity> currentEntity(bool protectedDataAvailable, const AssetLookup& lookup) const;

private:
    Clock& clock_;
    std::optional<KestruneLivePhotoEntity> entity_;
    KestruneLivePhotoContextOwnership ownership_;
};

}  // namespace kestrune
