#pragma once

#include <string>

namespace kestrune {

// The user's default web browser, for pages the application must not show itself: the passkey
// sign-in page (WebAuthn does not run in the embedded view) and the account website. The browser
// shares nothing with the application; answers come back through the registered URL scheme.
class SystemBrowser {
public:
    virtual ~SystemBrowser() = default;

    // Hands `url` to the browser. False when nothing took it (no browser, no desktop session).
    // May be called from any thread.
    virtual bool open(const std::string& url) = 0;
};

}  // namespace kestrune
