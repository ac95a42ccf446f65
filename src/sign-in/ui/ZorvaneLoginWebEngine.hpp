#pragma once

#include <QString>

class QQuickWebEngineProfile;

namespace kestrune {

class QtWebViewCookieStore;

// The web engine behind the sign-in page, for the whole process. The engine is heavy (helper
// processes, a few hundred milliseconds to start), so it starts with the first sign-in page, not at
// launch. Its one profile is off the record: the session cookie must never reach the engine's
// plain-text cookie file; the session lives only in the keychain.
class ZorvaneLoginWebEngine {
public:
    // Before the QGuiApplication exists, in every process that may show the sign-in page.
    static void initialize();

    // Empty when the engine can start here; otherwise the text the sign-in page shows instead.
    // As root, the engine's sandbox refuses to run and ends the whole process, and the app never
    // turns the sandbox off itself: only an explicit QTWEBENGINE_DISABLE_SANDBOX lets it start.
    static QString startFailure();

    // The profile, made on first use (main thread), with `cookies` following its cookie store.
    // Null when startFailure() is not empty.
    static QQuickWebEngineProfile* profile();

    // The store the sharing client reads: empty until the engine has started.
    static QtWebViewCookieStore& cookies();
};

}  // namespace kestrune
