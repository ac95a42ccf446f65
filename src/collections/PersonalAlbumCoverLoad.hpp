#pragma once

#include "share-client/ZorvanePersonalAlbum.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// The covers of the personal albums, asked for several albums at a time in album order: albums
// without items are never asked for, an album listed twice is asked for once, and an album's cover
// is its last item that is not a folder. Answers may come in any order; each is kept for the album
// it was asked for. A failed album gets no cover and the others go on; an answer for another
// account ends the run, and its covers are stored only while the account is still the run's.
class PersonalAlbumCoverLoad {
public:
    // How many albums are asked for at once: enough to hide each answer's round trip, few enough
    // that the covers leave the connections and the server to the rest of the page.
    static constexpr std::size_t inFlightLimit = 4;

    PersonalAlbumCoverLoad(std::vector<ZorvanePersonalAlbum> albums, std::uint64_t generation);

    std::uint64_t generation() const { return generation_; }
    // The next album to ask for: none while inFlightLimit albums wait for their answers, once
    // every album was asked for, or after the run ended.
    std::optional<std::string> next();
    // The answer for `albumID`, which next() gave. False: the account changed, the run is over.
    bool arrived(const std::string& albumID, const std::vector<ZorvaneShareItem>& items, bool connected,
                 std::uint64_t generationNow);
    // The request for `albumID` failed: no cover for it.
    void failed(const std::string& albumID);
    // Every album asked for has its answer and none is left to ask for, or the run ended.
    bool finished() const { return ended_ || (waiting_.empty() && position_ == albums_.size()); }
    // The covers to store, once finished: none when the run ended or the account is no longer the run's.
    std::optional<std::map<std::string, ZorvaneShareItem>> result(bool connected, std::uint64_t generationNow) const;

    static std::optional<ZorvaneShareItem> coverOf(const std::vector<ZorvaneShareItem>& items);

private:
    // The albums to ask for, in order, each once.
    std::vector<std::string> albums_;
    std::uint64_t generation_;
    std::size_t position_ = 0;
    std::set<std::string> waiting_;
    bool ended_ = false;
    std::map<std::string, ZorvaneShareItem> covers_;
};

}  // namespace kestrune
