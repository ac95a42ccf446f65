#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QString>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace kestrune {

class QtWebViewCookieStore;
class ZorvanePasskeyLoginBridge;

// Drives the sharing server's login page in the sign-in sheet's web view
// (ZorvaneShareLoginWebView.qml): the page script and its bridge, the navigation rule, the
// authentication signal and the load failures. The view only lays out; every decision is here.
class ZorvaneShareLoginView final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sign-in sheet")
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)
    Q_PROPERTY(QQmlWebChannel* channel READ channel CONSTANT)
    Q_PROPERTY(int channelWorld READ channelWorld CONSTANT)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
public:
    // `url` is the login page, `serviceHost` the host sign-in may continue on. The engine starts
    // here (the process-wide profile is made on first use) unless it cannot start at all: then
    // canStart() is false and the view must not be shown.
    ZorvaneShareLoginView(QUrl url, std::optional<std::string> prefillUsername, std::string serviceHost,
                          QObject* parent = nullptr);
    // The same with a profile and cookie store of the caller's.
    ZorvaneShareLoginView(QUrl url, std::optional<std::string> prefillUsername, std::string serviceHost,
                          QQuickWebEngineProfile* profile, QtWebViewCookieStore& cookies, QObject* parent = nullptr);
    ~ZorvaneShareLoginView() override;

    bool canStart() const { return profile_ != nullptr; }
    QQuickWebEngineProfile* profile() const { return profile_; }
    QQmlWebChannel* channel() const { return channel_; }
    int channelWorld() const;
    bool isActive() const { return isActive_; }
    bool didSignalAuthentication() const { return didSignalAuthentication_; }
    QUrl url() const { return url_; }
    // "Sign-in can only continue on <host> over HTTPS."
    QString rejectionText() const;

    // The view calls this once it is complete: installs the page script and starts the load.
    Q_INVOKABLE void attach(QObject* webView);
    // JavaScript dialogs and HTTP-auth prompts are answered "no" without showing anything.
    Q_INVOKABLE void refuseDialog(QObject* request);
    // Ends the view's activity for good: no further signal, every navigation refused, the load
    // stopped and the bridge taken away.
    Q_INVOKABLE void deactivate();

Q_SIGNALS:
    // At most once per view: a usable session cookie for the service host is present after a
    // finished load.
    void authenticated();
    // The page's passkey button was pressed by the user.
    void passkeyRequested();
    void navigationRejected(const QString& text);
    void navigationFailed(const QString& text);
    void isActiveChanged();

private Q_SLOTS:
    void decideNavigation(QWebEngineNavigationRequest* request);
    void loadingChanged(const QWebEngineLoadingInfo& info);

private:
    void checkSessionCookie();
    // What a failed load tells the user: for a server that cannot be reached, which one and why,
    // and where its address is set; otherwise the engine's text.
    QString loadFailureText(const QWebEngineLoadingInfo& info) const;
    void passkeyButtonPressed(bool isTrusted);

    QUrl url_;
    std::optional<std::string> prefillUsername_;
    std::string serviceHost_;
    QQuickWebEngineProfile* profile_ = nullptr;
    QtWebViewCookieStore& cookies_;
    QQmlWebChannel* channel_ = nullptr;
    ZorvanePasskeyLoginBridge* bridge_ = nullptr;
    QPointer<QObject> webView_;
    bool isActive_ = true;
    bool didSignalAuthentication_ = false;
    bool sawFinishedLoad_ = false;
};

}  // namespace kestrune
