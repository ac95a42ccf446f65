#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::testing {

class HttpsTestServer;

// What a process that runs the real web engine in tests needs before its QGuiApplication:
// a temporary HOME (the engine's NSS certificate database lives there, empty at first), the
// offscreen platform unless one was chosen, the sandbox switched off only when running as root
// (the engine refuses to run as root otherwise), the engine's switches after "--webEngineArgs"
// (the test hosts resolve to 127.0.0.1, no proxy), and the engine's set-up call.
// Keep the object alive for the process's life; pass argc()/argv() to the application.
class WebEngineTestProcess {
public:
    WebEngineTestProcess(int argc, char** argv);
    ~WebEngineTestProcess();
    WebEngineTestProcess(const WebEngineTestProcess&) = delete;
    WebEngineTestProcess& operator=(const WebEngineTestProcess&) = delete;

    bool isValid() const { return valid_; }
    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }
    // The temporary home, which holds every folder the engine could write to.
    const QString& home() const { return home_; }

private:
    bool valid_ = false;
    QString home_;
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
    int argc_ = 0;
};

// Trusts the test server's certificate authority in the engine's NSS database (certutil), as a
// user would; a CA added after the engine started is trusted too. False when certutil failed.
bool trustInWebEngine(const HttpsTestServer& server);

// Runs the event loop until `condition` holds, without sleeping between passes: the engine's work
// runs on this loop. The deadline only guards against hangs.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Runs `script` in the page of a QML WebEngineView, in the page's own world unless `world` says
// otherwise, and returns its result (invalid when it did not answer before the deadline).
QVariant runJavaScript(QObject* webView, const QString& script, unsigned world = 0);

// Receives a script's result from the QML engine.
class JavaScriptResult final : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void take(const QVariant& value) {
        result = value;
        done = true;
    }
    QVariant result;
    bool done = false;
};

// Records what a QML WebEngineView reports: its loads and the navigations it was asked about.
class WebViewRecorder final : public QObject {
    Q_OBJECT
public:
    explicit WebViewRecorder(QObject* webView);

    int succeededLoads = 0;
    std::vector<QWebEngineLoadingInfo> loads;
    std::vector<std::pair<QUrl, bool>> navigations;  // URL, main frame

    bool sawNavigationTo(const QString& urlPrefix) const;
    // Loads that ended, however.
    int finishedLoads() const;

public Q_SLOTS:
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void navigationRequested(QWebEngineNavigationRequest* request);
};

}  // namespace kestrune::testing
