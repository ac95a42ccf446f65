/*
 * Keeps cookies in a vector behind one mutex, held for the whole of each operation; callers
 * receive a copy, so later changes don't affect it.
 */
#include "platform/net/WebViewCookieStore.hpp"

#include <algorithm>

namespace kestrune {

std::vector<HttpCookie> InMemoryWebViewCookieStore::allCookies() {
    std::lock_guard lock(mutex_);
    return cookies_;
}

void InMemoryWebViewCookieStore::setCookie(const HttpCookie& cookie) {
    std::lock_guard lock(mutex_);
    // Replacing in place keeps the cookie's position in the order.
    const auto existing = std::find_if(cookies_.begin(), cookies_.end(),
                                       [&](const HttpCookie& stored) { return stored.sameIdentity(cookie); });
    if (existing != cookies_.end()) {
        *existing = cookie;
    } else {
        cookies_.push_back(cookie);
    }
}

void InMemoryWebViewCookieStore::deleteCookie(const HttpCookie& cookie) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const HttpCookie& stored) {
        // The value must match too, so a cookie replaced in the meantime survives.
        return stored.sameIdentity(cookie) && stored.value == cookie.value;
    });
}

}  // namespace kestrune
