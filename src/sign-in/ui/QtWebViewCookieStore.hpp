#pragma once

#include "platform/net/WebViewCookieStore.hpp"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class QNetworkCookie;
class QWebEngineCookieStore;

namespace kestrune {

// The sign-in web view's cookies, as the sharing client sees them from its worker threads.
// Qt's store has no "all cookies" call, so this keeps a mirror that follows the engine's added and
// removed signals. Until the engine has started (attach()), the store is empty: the engine's
// profile is off the record, so nothing exists yet, and reading or deleting never starts it.
// Changes go to the engine on the main thread; a worker waits for the engine to confirm them, with
// a time-out. The main thread never waits here.
class QtWebViewCookieStore final : public QObject, public WebViewCookieStore {
    Q_OBJECT
public:
    // Made on the main thread (the object stays there).
    explicit QtWebViewCookieStore(std::chrono::milliseconds confirmationTimeout = std::chrono::seconds(5),
                                  QObject* parent = nullptr);
    ~QtWebViewCookieStore() override;

    // Main thread: follows the engine's store from now on and asks it for every cookie it holds.
    void attach(QWebEngineCookieStore* store);

    std::vector<HttpCookie> allCookies() override;
    void setCookie(const HttpCookie& cookie) override;
    void deleteCookie(const HttpCookie& cookie) override;

    static HttpCookie fromNetworkCookie(const QNetworkCookie& cookie);
    static QNetworkCookie toNetworkCookie(const HttpCookie& cookie);

Q_SIGNALS:
    // The mirror changed (main thread).
    void cookiesChanged();

private:
    void cookieAdded(const QNetworkCookie& cookie);
    void cookieRemoved(const QNetworkCookie& cookie);
    // Runs `change` on the main thread; on a worker, waits until `done` holds for the mirror or
    // the time-out passed.
    void changeAndWait(std::function<void(QWebEngineCookieStore&)> change,
                       std::function<bool(const std::vector<HttpCookie>&)> done);

    const std::chrono::milliseconds confirmationTimeout_;
    QPointer<QWebEngineCookieStore> store_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool attached_ = false;
    std::vector<HttpCookie> mirror_;
};

}  // namespace kestrune
