#pragma once

#include "platform/net/Url.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune::testing {

// The server's previews, mounted on a ZorvaneTestServer (which must outlive this):
//
// - GET /api/items/<id>/preview (signed-in session) answers the item's presentation preview, or
//   with "?size=thumb" its thumbnail; 404 for an item without one, or whose preview is missing
//   until a repair builds it.
// - POST /api/items/<id>/preview/repair (session and CSRF token) builds a missing preview and
//   answers 200; an item marked unrepairable gets its status (404, 415 or 422) with a JSON error.
// - GET /media/preview/<token> on the media host answers the token's bytes when its "s" item is
//   the token's signature and its "e" item an expiry still to come: 403 otherwise, 404 for an
//   unknown token.
//
// Each route counts the requests it has in flight and keeps the most it saw at once; a gate set
// with holdPreviews/holdRepairs/holdMediaPreviews keeps answers back while they count. Faults
// (5xx runs, 401, drops, redirects) are scripted through http().script with the patterns below.
class ZorvanePreviewRoutes {
public:
    static constexpr const char* previewPattern = "/api/items/([^/]+)/preview";
    static constexpr const char* repairPattern = "/api/items/([^/]+)/preview/repair";
    static constexpr const char* mediaPreviewPattern = "/media/preview/([^/]+)";

    explicit ZorvanePreviewRoutes(ZorvaneTestServer& server);

    void setPreview(const std::string& itemID, std::string presentation, std::string thumbnail);
    // The same with bytes that many items share, as a library that repeats its set does.
    void setPreview(const std::string& itemID, std::shared_ptr<const std::string> presentation,
                    std::shared_ptr<const std::string> thumbnail);
    // The item's previews answer 404 until a repair builds them from these bytes.
    void setMissing(const std::string& itemID, std::string presentation, std::string thumbnail);
    // Repairs of the item fail with `status`; its preview stays missing.
    void setUnrepairable(const std::string& itemID, int status);

    void holdPreviews(std::shared_ptr<TestGate> gate);
    void holdRepairs(std::shared_ptr<TestGate> gate);
    void holdMediaPreviews(std::shared_ptr<TestGate> gate);

    // Registers an image on the media host and returns its signed URL.
    Url addMediaPreview(const std::string& token, std::string bytes);
    // The URL of `token` with the given query items as written.
    Url mediaPreviewURL(const std::string& token, const std::string& encodedQuery) const;
    static std::string signatureOf(const std::string& token) { return "sig-" + token; }

    std::size_t repairsOf(const std::string& itemID) const;
    std::size_t peakPreviewsInFlight() const;
    std::size_t peakRepairsInFlight() const;
    std::size_t peakMediaPreviewsInFlight() const;

private:
    struct Item {
        std::shared_ptr<const std::string> presentation;
        std::shared_ptr<const std::string> thumbnail;
        bool missing = false;
        int unrepairable = 0;
        std::size_t repairs = 0;
    };
    struct Counter {
        std::size_t inFlight = 0;
        std::size_t peak = 0;
    };
    class InFlight;

    ZorvaneTestServer& server_;
    mutable std::mutex mutex_;
    std::map<std::string, Item> items_;
    std::map<std::string, std::string> mediaPreviews_;
    std::shared_ptr<TestGate> previewGate_;
    std::shared_ptr<TestGate> repairGate_;
    std::shared_ptr<TestGate> mediaGate_;
    Counter previews_;
    Counter repairs_;
    Counter media_;
    // Last, so that it goes first (see RouteMount).
    RouteMount mount_;
};

}  // namespace kestrune::testing
