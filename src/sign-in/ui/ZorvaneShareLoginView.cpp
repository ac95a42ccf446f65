/*
 * Guides a web view through the server's sign-in page and reports the result by signals. Attaching
 * installs the page script and connects the handlers before it sets the address, so the first load
 * is already watched. Navigation requests are checked against the service host; once a load has
 * finished, the cookie mirror is searched for a usable session cookie, then and after each later
 * change. Success is signalled at most once, and after deactivation the handlers reject or ignore
 * what still arrives.
 */
#include "sign-in/ui/ZorvaneShareLoginView.hpp"

#include "platform/time/Date.hpp"
#include "share-client/ZorvaneShareSessionCredentials.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"
#include "sign-in/ui/QtWebViewCookieStore.hpp"
#include "sign-in/ui/ZorvaneLoginPageScript.hpp"
#include "sign-in/ui/ZorvaneLoginWebEngine.hpp"
#include "sign-in/ui/ZorvanePasskeyLoginBridge.hpp"
#include "transfers/ZorvaneShareURLPolicies.hpp"

#include <QMetaObject>
#include <QVariant>
#include <QWebEngineScript>

namespace kestrune {

namespace {

bool isBlocked(const QUrl& url, const std::string& serviceHost) {
    // The string view below points into this array, so it needs a name that lives until the check
    // returns.
    const QByteArray text = url.toEncoded();
    return shouldBlockSignInNavigation(std::string_view(text.constData(), std::size_t(text.size())), serviceHost);
}

}  // namespace

ZorvaneShareLoginView::ZorvaneShareLoginView(QUrl url, std::optional<std::string> prefillUsername,
                                             std::string serviceHost, QObject* parent)
    : ZorvaneShareLoginView(std::move(url), std::move(prefillUsername), std::move(serviceHost),
                            ZorvaneLoginWebEngine::profile(), ZorvaneLoginWebEngine::cookies(), parent) {}

// The cookie store is held by reference and must outlive this object. The profile may be null,
// which attach() reports as a failed start. Channel and bridge are children of this object, so Qt
// deletes them with it.
ZorvaneShareLoginView::ZorvaneShareLoginView(QUrl url, std::optional<std::string> prefillUsername,
                                             std::string serviceHost, QQuickWebEngineProfile* profile,
                                             QtWebViewCookieStore& cookies, QObject* parent)
    : QObject(parent),
      url_(std::move(url)),
      prefillUsername_(std::move(prefillUsername)),
      serviceHost_(std::move(serviceHost)),
      profile_(profile),
      cookies_(cookies),
      channel_(new QQmlWebChannel(this)),
      bridge_(new ZorvanePasskeyLoginBridge(this)) {
    channel_->registerObject(QString::fromLatin1(zorvanePasskeyLoginBridgeName), bridge_);
    connect(bridge_, &ZorvanePasskeyLoginBridge::passkeyButtonPressed, this,
            &ZorvaneShareLoginView::passkeyButtonPressed);
    // The cookie may reach the mirror after the load that set it finished.
    connect(&cookies_, &QtWebViewCookieStore::cookiesChanged, this, [this] {
        // A change before the first finished load needs no check, since the end of that load
        // searches the whole mirror anyway.
        if (sawFinishedLoad_) checkSessionCookie();
    });
}

ZorvaneShareLoginView::~ZorvaneShareLoginView() = default;

// Must match the world id given to the script in attach(): a script reaches the web channel only
// from the world the channel is installed in. The page's own scripts run in the main world, apart
// from it.
int ZorvaneShareLoginView::channelWorld() const { return int(QWebEngineScript::ApplicationWorld); }

QString ZorvaneShareLoginView::rejectionText() const {
    return QStringLiteral("Sign-in can only continue on %1 over HTTPS.").arg(QString::fromStdString(serviceHost_));
}

// Takes one view, and none after deactivation. The view is stored before the profile check, so a
// repeated call does not report the same start failure again.
void ZorvaneShareLoginView::attach(QObject* webView) {
    if (!webView || webView_ || !isActive_) return;
    webView_ = webView;
    if (!profile_) {
        // Shown anyway: load nothing, and say why.
        Q_EMIT navigationFailed(ZorvaneLoginWebEngine::startFailure());
        return;
    }

    QWebEngineScript script;
    script.setName(QStringLiteral("zorvane-login-page"));
    script.setSourceCode(makeLoginPageScript(prefillUsername_));
    // At this point the document tree exists, so the script can find the page's elements. It stays
    // out of subframes, which may hold other content.
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    // The collection is reached by property and method name because the view is known here only as
    // a QObject. If the insert fails, the page still loads, just without the script.
    auto* scripts = webView->property("userScripts").value<QObject*>();
    if (!scripts || !QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script))) {
        qWarning("The sign-in page script could not be installed");
    }

    // String-based connections are matched at run time, so renaming either slot or changing its
    // parameter type would still compile but leave it unconnected.
    connect(webView, SIGNAL(navigationRequested(QWebEngineNavigationRequest*)), this,
            SLOT(decideNavigation(QWebEngineNavigationRequest*)));
    connect(webView, SIGNAL(loadingChanged(QWebEngineLoadingInfo)), this, SLOT(loadingChanged(QWebEngineLoadingInfo)));
    // Setting the address starts the load, so it comes after the script and both connections.
    webView->setProperty("url", url_);
}

void ZorvaneShareLoginView::decideNavigation(QWebEngineNavigationRequest* request) {
    if (!request) return;
    if (!isActive_) {
        request->reject();
        return;
    }
    if (!isBlocked(request->url(), serviceHost_)) {
        request->accept();
        return;
    }
    request->reject();
    // A refused subframe is dropped quietly, as the page around it stays; only a refused
    // main-frame navigation is explained to the user.
    if (request->isMainFrame()) Q_EMIT navigationRejected(rejectionText());
}

void ZorvaneShareLoginView::loadingChanged(const QWebEngineLoadingInfo& info) {
    if (!isActive_) return;
    // The engine counts a page answered with an HTTP error status (a refused password's 401) as a
    // failed load; the page is the server's own answer and is shown as any other page.
    const bool answeredPage = info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                              info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    switch (answeredPage ? QWebEngineLoadingInfo::LoadSucceededStatus : info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // Stays set for good, so cookie changes during later loads are checked too.
        sawFinishedLoad_ = true;
        checkSessionCookie();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        Q_EMIT navigationFailed(loadFailureText(info));
        break;
    case QWebEngineLoadingInfo::LoadStartedStatus:
        break;
    }
}

// Only connection and certificate errors get wording of their own; other domains and unlisted
// codes keep the engine's text. For example, code -102 for host "nas" on port 8443 gives "Could
// not reach nas:8443: it refused the connection.", followed by where the server is set.
QString ZorvaneShareLoginView::loadFailureText(const QWebEngineLoadingInfo& info) const {
    // The engine's own texts ("net::ERR_NAME_NOT_RESOLVED") tell a user nothing; a server that
    // cannot be reached is most often a wrong address in the settings, so say which and where.
    const bool connection = info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain;
    const bool certificate = info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain;
    if (!connection && !certificate) return info.errorString();
    QString reason;
    if (certificate) {
        reason = QStringLiteral("its certificate is not trusted");
    } else {
        // Chromium's network error numbers.
        switch (info.errorCode()) {
            case -105:  // name not resolved
            case -137:  // name resolution failed
                reason = QStringLiteral("its name could not be found");
                break;
            case -102: reason = QStringLiteral("it refused the connection"); break;
            case -7:    // timed out
            case -118:  // connection timed out
                reason = QStringLiteral("it did not answer in time");
                break;
            case -106: reason = QStringLiteral("this computer is offline"); break;
            case -109: reason = QStringLiteral("its address cannot be reached"); break;
            case -100:  // connection closed
            case -101:  // connection reset
                reason = QStringLiteral("it closed the connection");
                break;
            default: reason = info.errorString(); break;
        }
    }
    const QUrl& failed = info.url();
    QString server = failed.host();
    if (server.isEmpty()) server = QString::fromStdString(serviceHost_);
    // QUrl::port() is -1 when the address names no port, and then none is shown.
    if (failed.port() != -1) server += QLatin1Char(':') + QString::number(failed.port());
    // The three texts go in with one arg() call, so a "%2" inside one of them would not be taken
    // for a placeholder.
    return QStringLiteral("Could not reach %1: %2. The server is set in %3.")
        .arg(server, reason, QString::fromStdString(ZorvaneShareSettings::settingsFile().string()));
}

void ZorvaneShareLoginView::checkSessionCookie() {
    if (!isActive_ || didSignalAuthentication_) return;
    // Read once, so that all cookies are judged against the same moment.
    const Date now = Date::now();
    for (const auto& cookie : cookies_.allCookies()) {
        // An empty or expired leftover would close the sheet as signed in and then fail to connect.
        if (ZorvaneShareSessionCredentials::isSessionCookie(cookie, serviceHost_) &&
            ZorvaneShareSessionCredentials::isUsableSessionCookie(cookie, serviceHost_, now)) {
            // Set before the signal, because a receiver may deactivate this object or cause
            // another cookie change, and neither may signal a second time.
            didSignalAuthentication_ = true;
            Q_EMIT authenticated();
            return;
        }
    }
}

void ZorvaneShareLoginView::passkeyButtonPressed(bool isTrusted) {
    // A click() from a script is not the user's; and the bridge answers only on an allowed page.
    if (!isActive_ || !isTrusted || !webView_) return;
    // The address is read at the moment of the press, since the view may have moved on since the
    // page loaded.
    if (isBlocked(webView_->property("url").toUrl(), serviceHost_)) return;
    Q_EMIT passkeyRequested();
}

void ZorvaneShareLoginView::refuseDialog(QObject* request) {
    if (!request) return;
    // Accepting tells the engine that the dialog is handled here, so it shows none of its own; the
    // rejection then answers the page as if the user had dismissed it.
    request->setProperty("accepted", true);
    QMetaObject::invokeMethod(request, "dialogReject");
}

void ZorvaneShareLoginView::deactivate() {
    if (!isActive_) return;
    // Cleared before the stop below, so a stopped load it causes is ignored by loadingChanged()
    // and not reported as a failure.
    isActive_ = false;
    channel_->deregisterObject(bridge_);
    if (webView_) QMetaObject::invokeMethod(webView_, "stop");
    Q_EMIT isActiveChanged();
}

}  // namespace kestrune

#include "moc_ZorvaneShareLoginView.cpp"
