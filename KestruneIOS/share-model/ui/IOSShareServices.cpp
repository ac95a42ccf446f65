/*
 * Assembles the one set of services that the sharing model works with, from process-wide objects
 * made on the first call and reused afterwards. The Qt application object must exist before that
 * call, since the executor dereferences it.
 */
#include "share-model/ui/IOSShareServices.hpp"

#include "app/KestruneAppShortcuts.hpp"
#include "app/ui/QtMainExecutor.hpp"
#include "platform/keychain/LibsecretKeychain.hpp"
#include "sign-in/ui/QtSystemBrowser.hpp"
#include "transfers/ui/LogindSleepInhibitor.hpp"

#include <QCoreApplication>

namespace kestrune {

IOSShareServices& IOSShareServices::shared() {
    // Process-wide for the process's life; the Qt parts hang off the application object.
    static LibsecretKeychain keychain;
    // The sign-in web view's cookies; the web sign-in brings its own store later.
    static InMemoryWebViewCookieStore webViewCookies;
    // Owned by the application object as its QObject parent, so it is not deleted here.
    static auto* inhibitor = new LogindSleepInhibitor(QDBusConnection::systemBus(), QCoreApplication::instance());
    static QtMainExecutor keepAliveExecutor(*QCoreApplication::instance());
    // Declared after the executor it uses: statics are destroyed in reverse order, so this one
    // goes first.
    static IOSTransferKeepAlive keepAlive(*inhibitor, keepAliveExecutor, SystemClock::shared());
    static QtSystemBrowser browser;
    // Settings and the session vault are passed as functions, so they are looked up when called
    // rather than while this set is being built.
    static IOSShareServices services{[] { return ZorvaneShareSettings::installed(); },
                                     HttpSessionConfiguration{},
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
