#include "sign-in/ui/ZorvaneLoginWebEngine.hpp"

#include "sign-in/ui/QtWebViewCookieStore.hpp"

#include <QCoreApplication>
#include <QQuickWebEngineProfile>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

namespace kestrune {

namespace {

QQuickWebEngineProfile* madeProfile = nullptr;

}  // namespace

void ZorvaneLoginWebEngine::initialize() { QtWebEngineQuick::initialize(); }

QString ZorvaneLoginWebEngine::startFailure() {
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        return QStringLiteral("The sign-in page cannot run as root.");
    }
    return {};
}

QtWebViewCookieStore& ZorvaneLoginWebEngine::cookies() {
    // Lives with the application object, on the main thread, like the engine's store it follows.
    static auto* store = [] {
        auto* made = new QtWebViewCookieStore(std::chrono::seconds(5));
        if (auto* app = QCoreApplication::instance()) {
            made->moveToThread(app->thread());
            made->setParent(app);
        }
        return made;
    }();
    return *store;
}

QQuickWebEngineProfile* ZorvaneLoginWebEngine::profile() {
    if (madeProfile) return madeProfile;
    if (!startFailure().isEmpty()) return nullptr;
    // No storage name: off the record, so the engine writes no cookie, history or cache file.
    madeProfile = new QQuickWebEngineProfile(QCoreApplication::instance());
    madeProfile->setOffTheRecord(true);
    cookies().attach(madeProfile->cookieStore());
    return madeProfile;
}

}  // namespace kestrune
