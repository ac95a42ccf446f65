/*
 * Keeps a mutex-guarded mirror of the web engine's cookies for readers on other threads, and
 * carries changes to the engine on this object's own thread. Before attach(), writes land in the
 * mirror alone; attach() hands them to the engine, and after it the mirror changes only when the
 * engine signals an added or removed cookie. A worker's change is queued to the object's thread,
 * and the worker then sleeps on the condition variable until the mirror shows the result or the
 * time-out passes.
 */
#include "sign-in/ui/QtWebViewCookieStore.hpp"

#include <QDateTime>
#include <QMetaObject>
#include <QNetworkCookie>
#include <QThread>
#include <QUrl>
#include <QWebEngineCookieStore>

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// Compares the value as well as the identity, so a wait for a new value is not ended by the old
// cookie it replaces. Other differences, such as a new expiry, do not count.
bool holds(const std::vector<HttpCookie>& cookies, const HttpCookie& cookie) {
    return std::any_of(cookies.begin(), cookies.end(), [&](const HttpCookie& held) {
        return held.sameIdentity(cookie) && held.value == cookie.value;
    });
}

void replaceIn(std::vector<HttpCookie>& cookies, const HttpCookie& cookie) {
    const auto found = std::find_if(cookies.begin(), cookies.end(),
                                    [&](const HttpCookie& held) { return held.sameIdentity(cookie); });
    if (found != cookies.end()) {
        *found = cookie;
    } else {
        cookies.push_back(cookie);
    }
}

// The page a cookie belongs to, which the engine needs to place or find it.
QUrl originOf(const HttpCookie& cookie) {
    QUrl url;
    // The scheme follows the secure flag, since an engine may refuse a secure cookie for an http
    // page.
    url.setScheme(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QString::fromStdString(cookie.domain));
    url.setPath(QString::fromStdString(cookie.path.empty() ? std::string("/") : cookie.path));
    return url;
}

}  // namespace

QtWebViewCookieStore::QtWebViewCookieStore(std::chrono::milliseconds confirmationTimeout, QObject* parent)
    : QObject(parent), confirmationTimeout_(confirmationTimeout) {}

QtWebViewCookieStore::~QtWebViewCookieStore() = default;

HttpCookie QtWebViewCookieStore::fromNetworkCookie(const QNetworkCookie& cookie) {
    HttpCookie result;
    result.name = cookie.name().toStdString();
    result.value = cookie.value().toStdString();
    std::string domain = cookie.domain().toLower().toStdString();
    // Read before the dots are stripped: ".example.org" gives hostOnly false and "example.org"
    // gives true, while both end with the domain "example.org".
    result.hostOnly = domain.empty() || domain.front() != '.';
    while (!domain.empty() && domain.front() == '.') domain.erase(domain.begin());
    result.domain = domain;
    result.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    result.secure = cookie.isSecure();
    result.httpOnly = cookie.isHttpOnly();
    if (!cookie.isSessionCookie()) {
        result.expires = Date::fromSecondsSince1970(double(cookie.expirationDate().toMSecsSinceEpoch()) / 1000.0);
    }
    switch (cookie.sameSitePolicy()) {
    case QNetworkCookie::SameSite::Strict: result.sameSite = "Strict"; break;
    case QNetworkCookie::SameSite::Lax: result.sameSite = "Lax"; break;
    case QNetworkCookie::SameSite::None: result.sameSite = "None"; break;
    case QNetworkCookie::SameSite::Default: break;
    }
    // QNetworkCookie carries no creation time, so the moment of conversion stands in for it.
    result.created = Date::now();
    return result;
}

QNetworkCookie QtWebViewCookieStore::toNetworkCookie(const HttpCookie& cookie) {
    QNetworkCookie result(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
    // A host-only cookie is set without a Domain attribute; the origin names its host.
    if (!cookie.hostOnly) result.setDomain(QLatin1Char('.') + QString::fromStdString(cookie.domain));
    result.setPath(QString::fromStdString(cookie.path));
    result.setSecure(cookie.secure);
    result.setHttpOnly(cookie.httpOnly);
    if (cookie.expires) {
        // Rounds to whole milliseconds, since a product such as 1499.9999 would lose one if it
        // were cut off; 1.5 seconds become 1500.
        result.setExpirationDate(
            QDateTime::fromMSecsSinceEpoch(qint64(std::llround(cookie.expires->secondsSince1970 * 1000.0)), Qt::UTC));
    }
    if (cookie.sameSite == "Strict") result.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
    if (cookie.sameSite == "Lax") result.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
    if (cookie.sameSite == "None") result.setSameSitePolicy(QNetworkCookie::SameSite::None);
    return result;
}

void QtWebViewCookieStore::attach(QWebEngineCookieStore* store) {
    Q_ASSERT(QThread::currentThread() == thread());
    // Attaching the same store again would connect the signals twice.
    if (!store || store_ == store) return;
    store_ = store;
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &QtWebViewCookieStore::cookieAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &QtWebViewCookieStore::cookieRemoved);
    std::vector<HttpCookie> pending;
    {
        // The flag and the swap share one lock, so a concurrent setCookie() either gets into
        // `pending` or sees the flag and goes to the engine. Readers may find the mirror empty
        // until the engine's signals refill it.
        std::lock_guard lock(mutex_);
        attached_ = true;
        // Cookies set before the engine ran go into it now; the engine confirms them back.
        pending.swap(mirror_);
    }
    // Runs with the mutex released, because cookieAdded() locks it and it is not recursive. The
    // signals are connected by now, so the confirmations and the loaded cookies reach the mirror.
    for (const auto& cookie : pending) store->setCookie(toNetworkCookie(cookie), originOf(cookie));
    store->loadAllCookies();
}

void QtWebViewCookieStore::cookieAdded(const QNetworkCookie& cookie) {
    {
        std::lock_guard lock(mutex_);
        replaceIn(mirror_, fromNetworkCookie(cookie));
    }
    changed_.notify_all();
    Q_EMIT cookiesChanged();
}

void QtWebViewCookieStore::cookieRemoved(const QNetworkCookie& cookie) {
    const HttpCookie removed = fromNetworkCookie(cookie);
    {
        std::lock_guard lock(mutex_);
        // Matches by identity alone: whatever value is held, the engine no longer has that cookie.
        std::erase_if(mirror_, [&](const HttpCookie& held) { return held.sameIdentity(removed); });
    }
    changed_.notify_all();
    Q_EMIT cookiesChanged();
}

std::vector<HttpCookie> QtWebViewCookieStore::allCookies() {
    std::lock_guard lock(mutex_);
    return mirror_;
}

void QtWebViewCookieStore::setCookie(const HttpCookie& cookie) {
    {
        std::unique_lock lock(mutex_);
        if (!attached_) {
            replaceIn(mirror_, cookie);
            return;
        }
    }
    changeAndWait([cookie](QWebEngineCookieStore& store) { store.setCookie(toNetworkCookie(cookie), originOf(cookie)); },
                  [cookie](const std::vector<HttpCookie>& mirror) { return holds(mirror, cookie); });
}

void QtWebViewCookieStore::deleteCookie(const HttpCookie& cookie) {
    {
        std::unique_lock lock(mutex_);
        // A cookie that is absent, or held with another value, is left alone, so a caller with an
        // outdated copy cannot delete its newer replacement.
        if (!holds(mirror_, cookie)) return;
        if (!attached_) {
            std::erase_if(mirror_, [&](const HttpCookie& held) { return held.sameIdentity(cookie); });
            return;
        }
    }
    changeAndWait(
        [cookie](QWebEngineCookieStore& store) { store.deleteCookie(toNetworkCookie(cookie), originOf(cookie)); },
        [cookie](const std::vector<HttpCookie>& mirror) { return !holds(mirror, cookie); });
}

void QtWebViewCookieStore::changeAndWait(std::function<void(QWebEngineCookieStore&)> change,
                                         std::function<bool(const std::vector<HttpCookie>&)> done) {
    if (QThread::currentThread() == thread()) {
        // The engine confirms on this very thread, so waiting here could only time out.
        if (store_) change(*store_);
        return;
    }
    // Queued when called from a worker. The lambda owns a copy of `change`, so it stays valid even
    // if the worker has stopped waiting before it runs.
    QMetaObject::invokeMethod(this, [this, change] {
        if (store_) change(*store_);
    });
    std::unique_lock lock(mutex_);
    // The condition is tested before the first sleep, so a confirmation that came before the lock
    // was taken is not missed. A time-out returns just like a success, and the queued change may
    // still take effect later.
    changed_.wait_for(lock, confirmationTimeout_, [&] { return done(mirror_); });
}

}  // namespace kestrune

#include "moc_QtWebViewCookieStore.cpp"
