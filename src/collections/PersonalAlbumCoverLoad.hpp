#pragma once

#include "share-client/ZorvanePersonalAlbum.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The covers of the personal albums, asked for one album at a time in album order: albums without
// items are never asked for; an album's cover is its last item that is not a folder. A failed
// album gets no cover and the next is tried; an answer for another account ends the run, and its
// covers are stored only while the account is still the run's.
class PersonalAlbumCoverLoad {
public:
    PersonalAlbumCoverLoad(std::vector<ZorvanePersonalAlbum> albums, std::uint64_t generation);

    std::uint64_t generation() const { return generation_; }
    // The album to ask for next; none when every album was handled or the run ended.
    std::optional<std::string> next();
    // The answer for the album next() gave. False: the account changed, the run is over.
    bool arrived(const std::vector<ZorvaneShareItem>& items, bool connected, std::uint64_t generationNow);
    // Its request failed: no cover for it.
    void failed() {}
    // The covers to store, once next() has nothing more: none when the account is no longer the run's.
    std::optional<std::map<std::string, ZorvaneShareItem>> result(bool connected, std::uint64_t generationNow) const;

    static std::optional<ZorvaneShareItem> coverOf(const std::vector<ZorvaneShareItem>& items);

private:
    std::vector<ZorvanePersonalAlbum> albums_;
    std::uint64_t generation_;
    std::size_t position_ = 0;
    std::optional<std::string> asked_;
    bool ended_ = false;
    std::map<std::string, ZorvaneShareItem> covers_;
};

}  // namespace kestrune
