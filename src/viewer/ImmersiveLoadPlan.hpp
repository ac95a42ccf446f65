#pragma once

#include "share-client/ZorvaneShareItem.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// What the media loader makes of an item.
enum class ImmersiveMediaKind {
    video,    // streamed; nothing is downloaded
    archive,  // the original downloaded, verified and its photo and video staged
    still,    // the original downloaded and decoded
    other,    // the original downloaded, nothing more
};

// One load of the loader: the item it was started for and which of the loader's loads it is.
struct ImmersiveLoadTicket {
    std::string itemID;
    std::uint64_t generation = 0;

    bool operator==(const ImmersiveLoadTicket&) const = default;
};

// Which path an item takes, and which results of earlier loads are stale.
class ImmersiveLoadPlan {
public:
    // Archives are known by their display name, ending in ".vessa" in any letter case.
    static bool isVessaArchive(const ZorvaneShareItem& item);
    // A video streams unless its name says archive; everything else downloads, and what follows the
    // download depends on whether it is an archive, a still or something else.
    static ImmersiveMediaKind kind(const ZorvaneShareItem& item);
    static bool streams(const ZorvaneShareItem& item) { return kind(item) == ImmersiveMediaKind::video; }

    // A new load: it supersedes every earlier one.
    ImmersiveLoadTicket begin(const std::string& itemID);
    // The loader lets go of what it shows: results of the load under way are dropped too, but the
    // item it was for stays the loaded one.
    void reset();

    // Whether a result of `ticket` may still be shown: it belongs to the last load begun, and no
    // reset came after it. A result of an earlier load of the same item is stale too.
    bool isCurrent(const ImmersiveLoadTicket& ticket) const;

    // The item the last load was started for; a reset keeps it.
    const std::optional<std::string>& loadedItemID() const { return loadedItemID_; }
    // Whether what the loader publishes belongs to the item the pager shows.
    bool matches(const std::string& currentItemID) const { return loadedItemID_ == currentItemID; }

    // Whether holding the pointer (or Space) plays the archive's motion: the viewer is open and not
    // returning, the item is an archive and the loader has started on it.
    bool canPlayVessaOnHold(bool openingCompleted, bool returning, const ZorvaneShareItem& current) const;

private:
    std::optional<std::string> loadedItemID_;
    std::uint64_t generation_ = 0;
    bool live_ = false;
};

}  // namespace kestrune
