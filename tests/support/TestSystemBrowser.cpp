/*
 * Plays the browser by loading each opened page on its own thread and passing the redirect target
 * to the callback router. open() records the URL, fixes the mode for that page and starts load(),
 * which sends the request and delivers without holding the lock, then publishes the results
 * together and wakes waitForLoads. A mode must therefore be set before open(), while the rewrite
 * function is read at delivery.
 */
#include "support/TestSystemBrowser.hpp"

#include <chrono>

namespace kestrune::testing {

namespace {

HttpSessionConfiguration browserConfiguration(HttpSessionConfiguration configuration) {
    configuration.handlesCookies = false;
    configuration.cookieStore = nullptr;
    return configuration;
}

}  // namespace

TestSystemBrowser::TestSystemBrowser(HttpSessionConfiguration configuration, WebPasskeyCallbackRouter& router)
    : session_(browserConfiguration(std::move(configuration))), router_(router) {}

TestSystemBrowser::~TestSystemBrowser() {
    // The threads are taken out under the lock but joined without it: load() needs the same mutex
    // to finish, so joining while holding it would deadlock.
    std::vector<std::jthread> pages;
    {
        std::lock_guard lock(mutex_);
        pages.swap(pages_);
    }
    pages.clear();
}

void TestSystemBrowser::setMode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

void TestSystemBrowser::setRewrite(std::function<std::string(const std::string&)> rewrite) {
    std::lock_guard lock(mutex_);
    rewrite_ = std::move(rewrite);
    mode_ = Mode::deliverRewritten;
}

bool TestSystemBrowser::open(const std::string& url, FailureHandler failed) {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    if (mode_ == Mode::failToStart) return false;
    pages_.emplace_back([this, url, mode = mode_, failed = std::move(failed)] { load(url, mode, failed); });
    return true;
}

void TestSystemBrowser::load(std::string url, Mode mode, FailureHandler failed) {
    if (mode == Mode::failAfterStart) {
        // Answered after open() returned, as an opener that finds no browser ends.
        if (failed) failed();
        std::lock_guard lock(mutex_);
        changed_.notify_all();
        return;
    }
    std::optional<std::string> callback;
    try {
        HttpRequest request("GET", Url::parse(url));
        request.redirects = RedirectPolicy::returnRedirect;
        const HttpResponse response = session_.send(request);
        callback = response.headers.value("Location");
    } catch (const std::exception&) {
        // A page that does not load leaves the user at the browser, as doNothing does.
    }
    std::optional<Delivery> delivery;
    if (callback && mode != Mode::doNothing) {
        std::string handed = *callback;
        if (mode == Mode::deliverRewritten) {
            std::lock_guard lock(mutex_);
            // The rewrite function runs with the mutex held, so it must not call back into this
            // object.
            if (rewrite_) handed = rewrite_(handed);
        }
        delivery = Delivery{handed, router_.deliver(handed)};
    }
    std::lock_guard lock(mutex_);
    // Everything is published under one lock, so once waitForLoads(n) returns true the deliveries
    // of those n loads can be read. A page that failed to load counts too and resets the last
    // callback to none.
    lastCallback_ = callback;
    if (delivery) deliveries_.push_back(*delivery);
    ++loads_;
    changed_.notify_all();
}

std::vector<std::string> TestSystemBrowser::openedURLs() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<TestSystemBrowser::Delivery> TestSystemBrowser::deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
}

bool TestSystemBrowser::waitForLoads(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // The count is a running total, so loads that ended before this call are included.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return loads_ >= count; });
}

std::size_t TestSystemBrowser::loadCount() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

std::optional<std::string> TestSystemBrowser::lastCallback() const {
    std::lock_guard lock(mutex_);
    return lastCallback_;
}

}  // namespace kestrune::testing
