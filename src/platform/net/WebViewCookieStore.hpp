#pragma once

#include "platform/net/HttpCookie.hpp"

#include <mutex>
#include <vector>

namespace kestrune {

// The cookie store of the sign-in web view. Its operations may wait for the web engine,
// so they are called from worker threads, never while holding a lock.
class WebViewCookieStore {
public:
    virtual ~WebViewCookieStore() = default;
    // Every cookie the web view holds, expired ones included, in the store's order.
    virtual std::vector<HttpCookie> allCookies() = 0;
    // Stores a cookie, replacing the one with the same (name, domain, path).
    virtual void setCookie(const HttpCookie& cookie) = 0;
    // Removes the cookie with this name, domain, path and value, if it is still there.
    virtual void deleteCookie(const HttpCookie& cookie) = 0;
};

// Stands in for the web view's store until the sign-in web view exists, and in tests.
class InMemoryWebViewCookieStore final : public WebViewCookieStore {
public:
    std::vector<HttpCookie> allCookies() override;
    void setCookie(const HttpCookie& cookie) override;
    void deleteCookie(const HttpCookie& cookie) override;

private:
    std::mutex mutex_;
    std::vector<HttpCookie> cookies_;
};

}  // namespace kestrune
