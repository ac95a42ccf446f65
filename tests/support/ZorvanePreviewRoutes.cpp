/*
 * Answers preview, repair and media requests from bytes that a test has registered, while
 * measuring how many requests overlap. Each handler first counts itself in flight, then waits at
 * its gate if one is set, and only then looks up the item or token, so it answers from the state
 * as it is after the wait. Setters, accessors and handlers share one mutex, which is never held
 * during a wait.
 */
#include "support/ZorvanePreviewRoutes.hpp"

#include <charconv>
#include <cstdint>
#include <ctime>

namespace kestrune::testing {

// Counts a request in flight for as long as it lives.
class ZorvanePreviewRoutes::InFlight {
public:
    // The lock covers only the update, not the life of the object. With three requests held at
    // once the peak becomes 3, and it stays 3 after they have all finished.
    InFlight(std::mutex& mutex, Counter& counter) : mutex_(mutex), counter_(counter) {
        std::lock_guard lock(mutex_);
        ++counter_.inFlight;
        if (counter_.inFlight > counter_.peak) counter_.peak = counter_.inFlight;
    }
    // Takes the mutex again, so it must not run while the same thread holds it. Handlers declare
    // the counter before their lock, and since locals are destroyed in reverse order the lock is
    // released first.
    ~InFlight() {
        std::lock_guard lock(mutex_);
        --counter_.inFlight;
    }
    // A copy would lower the count a second time when it is destroyed.
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::mutex& mutex_;
    Counter& counter_;
};

namespace {

// No gate means no waiting.
void pass(const std::shared_ptr<TestGate>& gate) {
    if (gate) gate->pass();
}

}  // namespace

ZorvanePreviewRoutes::ZorvanePreviewRoutes(ZorvaneTestServer& server) : server_(server), mount_(server.http()) {
    const auto registering = mount_.registering();
    server_.authenticatedRoute("GET", previewPattern, [this](const ZorvaneTestServer::Session&,
                                                              const TestRequest& request, TestResponse& response) {
        InFlight counted(mutex_, previews_);
        // The gate is copied under the lock and waited on outside it. Waiting with the mutex held
        // would block the other handlers and the test's own setters and accessors. The copy also
        // keeps the gate alive if it is replaced meanwhile.
        std::shared_ptr<TestGate> gate;
        {
            std::lock_guard lock(mutex_);
            gate = previewGate_;
        }
        pass(gate);
        const bool thumbnail = request.param("size") == "thumb";
        std::lock_guard lock(mutex_);
        const auto found = items_.find(request.captures.at(0));
        // Stays null for an unknown item, for a missing preview and for an item whose bytes were
        // never set, so one check below answers 404 for all three.
        std::shared_ptr<const std::string> bytes;
        if (found != items_.end() && !found->second.missing) {
            bytes = thumbnail ? found->second.thumbnail : found->second.presentation;
        }
        if (!bytes) {
            return response.setJson({{"detail", "preview not found"}}, 404);
        }
        response.setText(*bytes, "image/jpeg");
    });

    server_.mutatingRoute("POST", repairPattern, [this](const ZorvaneTestServer::Session&, const TestRequest& request,
                                                        TestResponse& response) {
        InFlight counted(mutex_, repairs_);
        std::shared_ptr<TestGate> gate;
        {
            std::lock_guard lock(mutex_);
            gate = repairGate_;
        }
        pass(gate);
        std::lock_guard lock(mutex_);
        const auto found = items_.find(request.captures.at(0));
        if (found == items_.end()) return response.setJson({{"detail", "item not found"}}, 404);
        // Counts each attempt that reaches a known item, including those that fail and those for a
        // preview that is already there.
        ++found->second.repairs;
        if (found->second.unrepairable != 0) {
            return response.setJson({{"detail", "preview cannot be built"}}, found->second.unrepairable);
        }
        // The bytes were stored by the setter beforehand, so building the preview comes down to
        // clearing the flag.
        found->second.missing = false;
        response.setJson({{"status", "repaired"}});
    });

    // Registered on the HTTP server directly and not through the session wrappers, so the signed
    // URL alone decides: no cookie or CSRF token is looked at.
    server_.http().routeOn(std::string(HttpsTestServer::mediaHost), "GET", mediaPreviewPattern,
                           [this](const TestRequest& request, TestResponse& response) {
        InFlight counted(mutex_, media_);
        std::shared_ptr<TestGate> gate;
        {
            std::lock_guard lock(mutex_);
            gate = mediaGate_;
        }
        pass(gate);
        const std::string token = request.captures.at(0);
        std::lock_guard lock(mutex_);
        const auto found = mediaPreviews_.find(token);
        if (found == mediaPreviews_.end()) return response.setJson({{"detail", "unknown preview"}}, 404);
        const std::string expiry = request.param("e").value_or("");
        std::int64_t expires = 0;
        const auto parsed = std::from_chars(expiry.data(), expiry.data() + expiry.size(), expires);
        // The whole text must be a number: from_chars would stop at the "x" of "12x" and still
        // report success, hence the test on the end pointer. An overflowing number sets an error,
        // and an expiry equal to the current second is already too late.
        const bool expiryValid = !expiry.empty() && parsed.ec == std::errc() && parsed.ptr == expiry.data() + expiry.size() &&
                                 expires > static_cast<std::int64_t>(std::time(nullptr));
        if (request.param("s") != signatureOf(token) || !expiryValid) {
            return response.setJson({{"detail", "bad signature"}}, 403);
        }
        response.setText(found->second, "application/octet-stream");
    });
}

// Only wraps the bytes and passes them on. The other overload takes the lock, so locking here as
// well would deadlock.
void ZorvanePreviewRoutes::setPreview(const std::string& itemID, std::string presentation, std::string thumbnail) {
    setPreview(itemID, std::make_shared<const std::string>(std::move(presentation)),
               std::make_shared<const std::string>(std::move(thumbnail)));
}

void ZorvanePreviewRoutes::setPreview(const std::string& itemID, std::shared_ptr<const std::string> presentation,
                                      std::shared_ptr<const std::string> thumbnail) {
    std::lock_guard lock(mutex_);
    // Creates the item or updates the existing one. Its repair count is left alone, so it runs on
    // when a test sets the item again.
    Item& item = items_[itemID];
    item.presentation = std::move(presentation);
    item.thumbnail = std::move(thumbnail);
    item.missing = false;
    item.unrepairable = 0;
}

void ZorvanePreviewRoutes::setMissing(const std::string& itemID, std::string presentation, std::string thumbnail) {
    std::lock_guard lock(mutex_);
    Item& item = items_[itemID];
    item.presentation = std::make_shared<const std::string>(std::move(presentation));
    item.thumbnail = std::make_shared<const std::string>(std::move(thumbnail));
    item.missing = true;
    item.unrepairable = 0;
}

// Any bytes already set are kept. A status of 0 would mean repairable, since the repair handler
// tests for nonzero. A later setPreview or setMissing clears the mark.
void ZorvanePreviewRoutes::setUnrepairable(const std::string& itemID, int status) {
    std::lock_guard lock(mutex_);
    Item& item = items_[itemID];
    item.missing = true;
    item.unrepairable = status;
}

// Affects requests that have not yet picked up their gate; those already waiting keep the old one.
// A null gate ends the holding for new requests.
void ZorvanePreviewRoutes::holdPreviews(std::shared_ptr<TestGate> gate) {
    std::lock_guard lock(mutex_);
    previewGate_ = std::move(gate);
}

void ZorvanePreviewRoutes::holdRepairs(std::shared_ptr<TestGate> gate) {
    std::lock_guard lock(mutex_);
    repairGate_ = std::move(gate);
}

void ZorvanePreviewRoutes::holdMediaPreviews(std::shared_ptr<TestGate> gate) {
    std::lock_guard lock(mutex_);
    mediaGate_ = std::move(gate);
}

Url ZorvanePreviewRoutes::addMediaPreview(const std::string& token, std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        mediaPreviews_[token] = std::move(bytes);
    }
    // An expiry far ahead: the tests never wait for it.
    return mediaPreviewURL(token, "s=" + signatureOf(token) + "&e=4102444800");
}

// The query is not checked here, so a test can build a URL with a wrong signature or a past expiry
// and see it refused.
Url ZorvanePreviewRoutes::mediaPreviewURL(const std::string& token, const std::string& encodedQuery) const {
    return server_.http().mediaOrigin().appendingPathSegments({"media", "preview", token}).withEncodedQuery(encodedQuery);
}

// An item that was never set reports 0, the same as one that was never repaired.
std::size_t ZorvanePreviewRoutes::repairsOf(const std::string& itemID) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(itemID);
    return found == items_.end() ? 0 : found->second.repairs;
}

std::size_t ZorvanePreviewRoutes::peakPreviewsInFlight() const {
    std::lock_guard lock(mutex_);
    return previews_.peak;
}

std::size_t ZorvanePreviewRoutes::peakRepairsInFlight() const {
    std::lock_guard lock(mutex_);
    return repairs_.peak;
}

std::size_t ZorvanePreviewRoutes::peakMediaPreviewsInFlight() const {
    std::lock_guard lock(mutex_);
    return media_.peak;
}

}  // namespace kestrune::testing
