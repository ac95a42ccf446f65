#pragma once

#include "platform/net/HttpRequest.hpp"
#include "platform/net/HttpResponse.hpp"
#include "platform/net/Url.hpp"

#include <mutex>
#include <optional>

namespace kestrune {

// Records where a server redirect points without following it: the request hands the redirect
// answer back, and the first target seen is kept (a later one never replaces it).
class ZorvaneShareRedirectCapture {
public:
    // Makes `request` return a redirect answer instead of following it.
    static void prepare(HttpRequest& request) { request.redirects = RedirectPolicy::returnRedirect; }

    // Keeps the answer's redirect target when none is stored yet.
    void record(const HttpResponse& response) {
        if (!response.redirectLocation) return;
        std::lock_guard lock(mutex_);
        if (!storedURL_) storedURL_ = response.redirectLocation;
    }

    std::optional<Url> storedURL() const {
        std::lock_guard lock(mutex_);
        return storedURL_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<Url> storedURL_;
};

}  // namespace kestrune
