#pragma once

#include <functional>
#include <string>

namespace kestrune {

// The user's default web browser, for pages the application must not show itself: the passkey
// sign-in page (WebAuthn does not run in the embedded view) and the account website. The browser
// shares nothing with the application; answers come back through the registered URL scheme.
class SystemBrowser {
public:
    // Runs at most once, on any thread, when a page that was handed over could not be shown after
    // all (the desktop's opener found no browser to start).
    using FailureHandler = std::function<void()>;

    virtual ~SystemBrowser() = default;

    // Hands `url` to the browser. False when nothing took it (no opener, no desktop session);
    // a failure found only later goes to `failed`. May be called from any thread.
    virtual bool open(const std::string& url, FailureHandler failed = {}) = 0;
};

}  // namespace kestrune
