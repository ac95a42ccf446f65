/*
 * Loads previews with one repair attempt and remembers the items for which that did not help. A
 * fetch first consults the marks, then loads, and only a 404 leads on to the repair and the second
 * load; a terminal answer there sets the mark that stops the next fetch early. The marks sit in
 * one mutex-guarded map, and the time is passed in, so expiry is judged by the caller's clock.
 */
#include "share-client/ZorvaneSharePreviewFetch.hpp"

#include "platform/net/Url.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <exception>
#include <optional>

namespace kestrune {

namespace {

bool isPreviewNotFound(const ZorvaneShareError& error) {
    return error.kind() == ZorvaneShareError::Kind::badResponse && error.status() == 404;
}

bool isTerminal(const ZorvaneShareError& error) {
    if (error.kind() != ZorvaneShareError::Kind::badResponse) return false;
    const int status = error.status();
    return status == 404 || status == 415 || status == 422;
}

}  // namespace

ZorvaneUnavailableSharePreviews& ZorvaneUnavailableSharePreviews::shared() {
    static ZorvaneUnavailableSharePreviews marks;
    return marks;
}

bool ZorvaneUnavailableSharePreviews::isMarked(const std::string& key, Date now) {
    std::lock_guard lock(mutex_);
    const auto found = marks_.find(key);
    if (found == marks_.end()) return false;
    // With the lifetime of 1800 seconds, a mark set at 1000 still holds at 2799 and is erased at
    // 2800.
    if (now.secondsSince1970 - found->second.secondsSince1970 < markLifetime) return true;
    marks_.erase(found);
    return false;
}

void ZorvaneUnavailableSharePreviews::mark(const std::string& key, Date now) {
    std::lock_guard lock(mutex_);
    // Marks that ran out are dropped here, so a long session scrolling through many broken
    // items does not keep them all.
    std::erase_if(marks_, [&](const auto& entry) {
        return now.secondsSince1970 - entry.second.secondsSince1970 >= markLifetime;
    });
    marks_[key] = now;
}

void ZorvaneUnavailableSharePreviews::clear() {
    std::lock_guard lock(mutex_);
    marks_.clear();
}

// Marks that ran out but were not yet looked up or swept are still counted.
std::size_t ZorvaneUnavailableSharePreviews::count() const {
    std::lock_guard lock(mutex_);
    return marks_.size();
}

std::vector<std::uint8_t> fetchSharePreviewThroughGate(const std::string& itemID, const std::string& prefix,
                                                       const std::function<std::vector<std::uint8_t>()>& load,
                                                       const std::function<void()>& repair,
                                                       const std::function<Date()>& now,
                                                       ZorvaneUnavailableSharePreviews& marks,
                                                       ZorvaneSharePreviewGate& repairGate) {
    // The prefix is part of the key, so an item marked under one prefix can still be fetched under
    // another.
    const std::string key = itemID + "|" + prefix;
    if (marks.isMarked(key, now())) {
        throw ZorvaneShareError::badResponse(422, "preview unavailable for this item");
    }
    try {
        return load();
    } catch (const ZorvaneShareError& error) {
        // A 415 or 422 on this first load also leaves here, unmarked, since isTerminal is
        // consulted only once a repair was tried.
        if (!isPreviewNotFound(error)) throw;
    }
    try {
        {
            // The inner block gives the permit back before the second load, so a slow download
            // does not hold up other repairs.
            ZorvaneSharePreviewGatePermit permit(repairGate);
            repair();
        }
        return load();
    } catch (const ZorvaneShareError& error) {
        // Errors thrown by repair land here too, so a 404 to the repair marks the item just like a
        // 404 to the load.
        if (isTerminal(error)) {
            // The clock is read again, so the lifetime counts from this failure and not from the
            // start of the fetch.
            marks.mark(key, now());
            throw ZorvaneShareError::badResponse(error.status(), error.text(), error.errorBody());
        }
        throw;
    }
}

std::string sharePreviewPath(std::string_view itemID, bool thumbnail) {
    std::string path = "/api/items/" + percentEncode(itemID) + "/preview";
    if (thumbnail) path += "?size=thumb";
    return path;
}

}  // namespace kestrune
