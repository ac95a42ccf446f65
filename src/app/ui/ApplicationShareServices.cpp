/*
 * Builds the services that sharing works with and the configuration of its HTTP sessions. The
 * parts are function statics made in order of declaration on the first call, so those handed to
 * ShareServices exist before it and are destroyed after it. That first call needs a living
 * QCoreApplication, whose instance is dereferenced here.
 */
#include "app/ui/ApplicationShareServices.hpp"

#include "app/KestruneAppShortcuts.hpp"
#include "platform/ui/QtMainExecutor.hpp"
#include "platform/keychain/LibsecretKeychain.hpp"
#include "platform/net/DevelopmentTrust.hpp"
#include "sign-in/ui/QtSystemBrowser.hpp"
#include "sign-in/ui/QtWebViewCookieStore.hpp"
#include "sign-in/ui/ZorvaneLoginWebEngine.hpp"
#include "platform/ui/LogindSleepInhibitor.hpp"

#include <QCoreApplication>

namespace kestrune {

HttpSessionConfiguration applicationSessionConfiguration() {
    HttpSessionConfiguration configuration;
#ifdef KESTRUNE_DEV_TRUST
    if (const auto trust = DevelopmentTrust::fromEnvironment()) trust->applyTo(configuration);
#endif
    return configuration;
}

ShareServices& applicationShareServices() {
    // Process-wide for the process's life; the Qt parts hang off the application object.
    static LibsecretKeychain keychain;
    // The sign-in web view's cookies: empty until the first sign-in page starts the engine.
    static QtWebViewCookieStore& webViewCookies = ZorvaneLoginWebEngine::cookies();
    // logind is reached on the system bus, not on the session bus.
    static auto* inhibitor = new LogindSleepInhibitor(QDBusConnection::systemBus(), QCoreApplication::instance());
    static QtMainExecutor keepAliveExecutor(*QCoreApplication::instance());
    static TransferKeepAlive keepAlive(*inhibitor, keepAliveExecutor, SystemClock::shared());
    static QtSystemBrowser browser;
    // Settings and vault go in as functions, so they are fetched when called, not now; the vault's
    // explicit return type keeps it a reference where a plain lambda would return a copy. If the
    // session configuration throws, this static stays unbuilt and the next call tries again,
    // reusing the parts above.
    static ShareServices services{[] { return ZorvaneShareSettings::installed(); },
                                     applicationSessionConfiguration(),
                                     []() -> ZorvaneShareSessionVault& { return ZorvaneShareSessionVault::shared(); },
                                     CookieStore::shared(),
                                     webViewCookies,
                                     SystemClock::shared(),
                                     keychain,
                                     UserDefaults::standard(),
                                     keepAlive,
                                     [] { KestruneAppShortcuts::updateAppShortcutParameters(); },
                                     browser};
    return services;
}

}  // namespace kestrune
