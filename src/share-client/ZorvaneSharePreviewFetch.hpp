#pragma once

#include "platform/time/Date.hpp"
#include "share-client/ZorvaneSharePreviewGate.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Previews that stayed unavailable after a repair, by "<item id>|<prefix>", with the date each was
// marked. A key marked less than `markLifetime` ago is not asked for again. Process-wide and not
// persisted; thread-safe.
class ZorvaneUnavailableSharePreviews {
public:
    static constexpr double markLifetime = 1800;

    static ZorvaneUnavailableSharePreviews& shared();

    // Whether `key` is marked less than markLifetime before `now`; an older mark is dropped.
    bool isMarked(const std::string& key, Date now);
    // Marks `key` at `now`, dropping every mark that has run out by then.
    void mark(const std::string& key, Date now);
    // Forgets every mark (the preview caches were cleared).
    void clear();
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Date> marks_;
};

// Loads an item's preview with `load`; when the server answers 404, asks it to `repair` the
// preview (holding a permit of `repairGate` only for the repair) and loads once more. A 404, 415
// or 422 after that marks the item, and further fetches of it fail at once with 422 "preview
// unavailable for this item" until the mark runs out. Every other error passes unchanged and
// marks nothing.
std::vector<std::uint8_t> fetchSharePreviewThroughGate(
    const std::string& itemID, const std::string& prefix, const std::function<std::vector<std::uint8_t>()>& load,
    const std::function<void()>& repair, const std::function<Date()>& now = &Date::now,
    ZorvaneUnavailableSharePreviews& marks = ZorvaneUnavailableSharePreviews::shared(),
    ZorvaneSharePreviewGate& repairGate = ZorvaneSharePreviewGate::repair());

// "/api/items/<id>/preview", with "?size=thumb" for a thumbnail; the identifier is one
// percent-encoded path segment.
std::string sharePreviewPath(std::string_view itemID, bool thumbnail);

}  // namespace kestrune
