#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Where "zorvane.kestrune:" callback URLs arrive from the browser, for the whole process: the
// desktop hands them to whichever instance runs, while every window's sign-in client waits on its
// own attempt. A URL goes to the one open attempt whose state it carries; one that matches none
// (forged, stale, or for an attempt that ended) is dropped without a trace, since any local
// program can open such URLs. Nothing of a URL's query is ever logged. Thread-safe.
class WebPasskeyCallbackRouter {
public:
    using Handler = std::function<void(const std::string& url)>;

    static WebPasskeyCallbackRouter& shared();

    // An open attempt waits for URLs carrying `state`; returns the registration to forget.
    std::uint64_t expect(std::string state, Handler handler);
    void forget(std::uint64_t registration);

    // The one entry for callbacks, whatever brought them (the desktop's hand-over, a test's
    // browser). Returns whether an attempt took the URL; its handler runs on this thread.
    bool deliver(std::string_view url);

    // The value of the URL's first "state" item, as the callback check reads it.
    static std::optional<std::string> stateOf(std::string_view url);

private:
    struct Entry {
        std::string state;
        Handler handler;
    };
    std::mutex mutex_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t next_ = 1;
};

}  // namespace kestrune
