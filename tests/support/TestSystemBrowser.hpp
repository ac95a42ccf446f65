#pragma once

#include "platform/net/HttpSession.hpp"
#include "sign-in/SystemBrowser.hpp"
#include "sign-in/WebPasskeyCallbackRouter.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::testing {

// The user's browser in tests. It loads the opened page over real HTTPS (the test server's trust
// and name resolution, no cookies) without following redirects, and hands the page's redirect
// target, read from the raw Location (the callback's scheme is not http), to the callback router
// through the same entry the desktop's hand-over uses. Pages load on a thread of their own, as a
// browser answers later than open() returns; the destructor waits for them.
class TestSystemBrowser : public SystemBrowser {
public:
    enum class Mode {
        deliver,           // hand the redirect target over
        deliverRewritten,  // hand over what `rewrite` makes of it
        doNothing,         // load the page and stop there (the user closed the tab)
        failToStart,       // open() returns false
        failAfterStart,    // open() returns true, then the browser reports it could not show the page
    };

    TestSystemBrowser(HttpSessionConfiguration configuration, WebPasskeyCallbackRouter& router);
    ~TestSystemBrowser() override;

    void setMode(Mode mode);
    void setRewrite(std::function<std::string(const std::string& callback)> rewrite);

    bool open(const std::string& url, FailureHandler failed = {}) override;

    std::vector<std::string> openedURLs() const;
    // What was handed to the router, and whether an attempt took it, in order.
    struct Delivery {
        std::string url;
        bool taken = false;
    };
    std::vector<Delivery> deliveries() const;
    // Waits until `count` pages have been loaded (and handed over, where the mode says so);
    // false after a generous deadline.
    bool waitForLoads(std::size_t count) const;
    // Pages loaded so far; a page that failed to start is opened but never loaded.
    std::size_t loadCount() const;
    // The callback of the last loaded page, also in doNothing mode.
    std::optional<std::string> lastCallback() const;

private:
    void load(std::string url, Mode mode, FailureHandler failed);

    HttpSession session_;
    WebPasskeyCallbackRouter& router_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Mode mode_ = Mode::deliver;
    std::function<std::string(const std::string&)> rewrite_;
    std::vector<std::string> opened_;
    std::vector<Delivery> deliveries_;
    std::optional<std::string> lastCallback_;
    std::size_t loads_ = 0;
    std::vector<std::jthread> pages_;
};

}  // namespace kestrune::testing
