/*
 * Matches callback URLs to waiting sign-in attempts by their state value. An attempt registers
 * with expect() and stays registered after a delivery, so it can be called again until forget()
 * removes it. The mutex guards the entries and the counter.
 */
#include "sign-in/WebPasskeyCallbackRouter.hpp"

#include "platform/net/UriReference.hpp"
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"

namespace kestrune {

WebPasskeyCallbackRouter& WebPasskeyCallbackRouter::shared() {
    static WebPasskeyCallbackRouter router;
    return router;
}

std::uint64_t WebPasskeyCallbackRouter::expect(std::string state, Handler handler) {
    std::lock_guard lock(mutex_);
    const auto registration = next_++;
    entries_.emplace(registration, Entry{std::move(state), std::move(handler)});
    return registration;
}

void WebPasskeyCallbackRouter::forget(std::uint64_t registration) {
    std::lock_guard lock(mutex_);
    entries_.erase(registration);
}

std::optional<std::string> WebPasskeyCallbackRouter::stateOf(std::string_view url) {
    const auto reference = UriReference::split(url);
    if (!reference) return std::nullopt;
    for (auto& [name, value] : reference->queryItems()) {
        if (name == "state") return std::move(value);
    }
    return std::nullopt;
}

bool WebPasskeyCallbackRouter::deliver(std::string_view url) {
    const auto state = stateOf(url);
    if (!state) return false;
    // The handler is copied under the lock and run after its release, so it may itself call
    // expect() or forget(). A copy already taken can still run after forget() returns.
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Every open attempt is compared, so how long this takes says nothing about the states.
        for (const auto& [registration, entry] : entries_) {
            // The comparison must stay left of !handler, or it would be skipped once a match is
            // found.
            if (ZorvaneWebPasskeyLoginClient::constantTimeEquals(*state, entry.state) && !handler) {
                handler = entry.handler;
            }
        }
    }
    if (!handler) return false;
    handler(std::string(url));
    return true;
}

}  // namespace kestrune
