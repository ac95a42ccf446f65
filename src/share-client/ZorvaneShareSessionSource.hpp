#pragma once

#include "platform/net/HttpCookie.hpp"

#include <optional>

namespace kestrune {

// Where connect() takes the session from.
class ZorvaneShareSessionSource {
public:
    enum class Kind {
        saved,    // restore: the session the client holds or can load (storage, isolated cookie, vault)
        webView,  // just signed in through the sign-in web view: import its session cookie
        cookie,   // a session cookie obtained directly (the passkey sign-in hands it over)
    };

    static ZorvaneShareSessionSource saved() { return ZorvaneShareSessionSource(Kind::saved, std::nullopt); }
    static ZorvaneShareSessionSource webView() { return ZorvaneShareSessionSource(Kind::webView, std::nullopt); }
    static ZorvaneShareSessionSource cookie(HttpCookie cookie) {
        return ZorvaneShareSessionSource(Kind::cookie, std::move(cookie));
    }

    Kind kind() const { return kind_; }
    // Present exactly for Kind::cookie.
    const std::optional<HttpCookie>& sessionCookie() const { return cookie_; }

private:
    ZorvaneShareSessionSource(Kind kind, std::optional<HttpCookie> cookie) : kind_(kind), cookie_(std::move(cookie)) {}

    Kind kind_;
    std::optional<HttpCookie> cookie_;
};

}  // namespace kestrune
