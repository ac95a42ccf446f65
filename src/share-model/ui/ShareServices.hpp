#pragma once

#include "platform/concurrency/Clock.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/net/CookieStore.hpp"
#include "platform/net/HttpSession.hpp"
#include "platform/net/WebViewCookieStore.hpp"
#include "platform/settings/UserDefaults.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"
#include "sign-in/SystemBrowser.hpp"
#include "transfers/TransferKeepAlive.hpp"

#include <functional>

namespace kestrune {

// The process-wide pieces every window's sharing model builds on. Made once per process (tests
// hand in their own server's, the application its own); every reference must outlive the models
// that use it.
struct ShareServices {
    // The installed settings; throws ZorvaneShareSettingsError when they cannot be used.
    std::function<ZorvaneShareSettings()> settings;
    HttpSessionConfiguration sessionConfiguration;
    // The session vault of the installed origin; may throw like `settings`.
    std::function<ZorvaneShareSessionVault&()> vault;
    CookieStore& sharedCookies;
    WebViewCookieStore& webViewCookies;
    Clock& clock;
    // Where the last-account record lives.
    Keychain& keychain;
    UserDefaults& defaults;
    TransferKeepAlive& keepAlive;
    // Lets the desktop's shortcuts follow the signed-in account's albums.
    std::function<void()> updateAppShortcutParameters;
    // Where the passkey sign-in page and the account website open.
    SystemBrowser& systemBrowser;
};

}  // namespace kestrune
