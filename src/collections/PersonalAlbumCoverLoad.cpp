#include "collections/PersonalAlbumCoverLoad.hpp"

#include <algorithm>

namespace kestrune {

PersonalAlbumCoverLoad::PersonalAlbumCoverLoad(std::vector<ZorvanePersonalAlbum> albums, std::uint64_t generation)
    : albums_(std::move(albums)), generation_(generation) {}

std::optional<std::string> PersonalAlbumCoverLoad::next() {
    asked_.reset();
    if (ended_) return std::nullopt;
    while (position_ < albums_.size()) {
        const ZorvanePersonalAlbum& album = albums_[position_++];
        if (album.itemCount > 0) {
            asked_ = album.id;
            return asked_;
        }
    }
    return std::nullopt;
}

bool PersonalAlbumCoverLoad::arrived(const std::vector<ZorvaneShareItem>& items, bool connected,
                                        std::uint64_t generationNow) {
    if (!connected || generationNow != generation_) {
        ended_ = true;
        return false;
    }
    if (!asked_) return true;
    // A later album with the same id replaces the earlier's cover.
    if (auto cover = coverOf(items)) covers_.insert_or_assign(*asked_, std::move(*cover));
    return true;
}

std::optional<std::map<std::string, ZorvaneShareItem>> PersonalAlbumCoverLoad::result(bool connected,
                                                                                         std::uint64_t generationNow) const {
    if (ended_ || !connected || generationNow != generation_) return std::nullopt;
    return covers_;
}

std::optional<ZorvaneShareItem> PersonalAlbumCoverLoad::coverOf(const std::vector<ZorvaneShareItem>& items) {
    const auto last = std::find_if(items.rbegin(), items.rend(), [](const ZorvaneShareItem& item) {
        return !item.isFolder();
    });
    if (last == items.rend()) return std::nullopt;
    return *last;
}

}  // namespace kestrune
