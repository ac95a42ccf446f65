/*
 * Hands out the albums to ask for, a limited number at once, and gathers a cover from each answer.
 * The caller takes ids from next() until it gives none, reports each through arrived() or
 * failed(), and then asks again. An arrival while disconnected or under another generation ends
 * the load for good.
 */
#include "collections/PersonalAlbumCoverLoad.hpp"

#include <algorithm>

namespace kestrune {

PersonalAlbumCoverLoad::PersonalAlbumCoverLoad(std::vector<ZorvanePersonalAlbum> albums, std::uint64_t generation)
    : generation_(generation) {
    std::set<std::string> listed;
    for (const ZorvanePersonalAlbum& album : albums) {
        // The set only filters repeats; albums_ keeps the given order.
        if (album.itemCount > 0 && listed.insert(album.id).second) albums_.push_back(album.id);
    }
}

std::optional<std::string> PersonalAlbumCoverLoad::next() {
    // Nothing can also mean that the limit is reached, until an arrival or a failure frees a
    // place.
    if (ended_ || waiting_.size() >= inFlightLimit || position_ == albums_.size()) return std::nullopt;
    const std::string& albumID = albums_[position_++];
    waiting_.insert(albumID);
    return albumID;
}

bool PersonalAlbumCoverLoad::arrived(const std::string& albumID, const std::vector<ZorvaneShareItem>& items,
                                     bool connected, std::uint64_t generationNow) {
    if (ended_) return false;
    if (!connected || generationNow != generation_) {
        ended_ = true;
        return false;
    }
    // Only an answer that was asked for counts, once.
    if (waiting_.erase(albumID) == 0) return true;
    // An album holding only folders gets no entry.
    if (auto cover = coverOf(items)) covers_.insert_or_assign(albumID, std::move(*cover));
    return true;
}

// The position has moved on, so a failed album is not asked for again.
void PersonalAlbumCoverLoad::failed(const std::string& albumID) { waiting_.erase(albumID); }

std::optional<std::map<std::string, ZorvaneShareItem>> PersonalAlbumCoverLoad::result(bool connected,
                                                                                      std::uint64_t generationNow) const {
    // Does not wait for open requests: called early, it gives the covers so far.
    if (ended_ || !connected || generationNow != generation_) return std::nullopt;
    return covers_;
}

// Searches from the back: photo A, photo B, folder gives B.
std::optional<ZorvaneShareItem> PersonalAlbumCoverLoad::coverOf(const std::vector<ZorvaneShareItem>& items) {
    const auto last = std::find_if(items.rbegin(), items.rend(), [](const ZorvaneShareItem& item) {
        return !item.isFolder();
    });
    if (last == items.rend()) return std::nullopt;
    return *last;
}

}  // namespace kestrune
