/*
 * Prepares a process to run the real web engine against local test servers, then drives and
 * observes its pages. Set-up goes in a fixed order: the environment, the certificate database
 * under the new HOME, the argument list, and last the engine's initialisation; a failed step
 * returns early and leaves the object invalid. Trusting a server writes to that same database, so
 * it needs the set-up done first. Scripts answer through the event loop, which the pump keeps
 * turning until the answer or the deadline comes.
 */
#include "support/ui/WebEngineTesting.hpp"

#include "sign-in/ui/ZorvaneLoginWebEngine.hpp"
#include "support/HangGuard.hpp"
#include "support/HttpsTestServer.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QJSValue>
#include <QProcess>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace kestrune::testing {

namespace {

// This static owns the folder, so it outlives the WebEngineTestProcess object and is removed when
// the program's statics are destroyed.
std::unique_ptr<QTemporaryDir>& temporaryHome() {
    static std::unique_ptr<QTemporaryDir> home;
    return home;
}

// HOME is read on each call, so this names the right database only after the constructor has set
// it. The "sql:" prefix selects NSS's SQLite format.
QString nssDatabase() { return QStringLiteral("sql:") + qEnvironmentVariable("HOME") + QStringLiteral("/.pki/nssdb"); }

// A certutil that cannot be started, overruns the hang guard, crashes or exits with another code
// than 0 gives false.
bool certutil(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("certutil"), arguments);
    if (!process.waitForFinished(kestrune::testing::kHangGuardMs)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

WebEngineTestProcess::WebEngineTestProcess(int argc, char** argv) {
    temporaryHome() = std::make_unique<QTemporaryDir>();
    if (!temporaryHome()->isValid()) return;
    home_ = temporaryHome()->path();
    qputenv("HOME", home_.toLocal8Bit());
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        qputenv(variable, (home_ + QLatin1Char('/') + QLatin1String(variable)).toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    if (!QDir().mkpath(home_ + QStringLiteral("/.pki/nssdb"))) return;
    if (!certutil({QStringLiteral("-N"), QStringLiteral("-d"), nssDatabase(), QStringLiteral("--empty-password")})) return;

    for (int i = 0; i < argc; ++i) arguments_.emplace_back(argv[i]);
    // Switches in QTWEBENGINE_CHROMIUM_FLAGS are split at spaces, which breaks the resolver rules.
    arguments_.emplace_back("--webEngineArgs");
    arguments_.emplace_back(
        "--host-resolver-rules=MAP share.kestrune.test 127.0.0.1,MAP media.kestrune.test 127.0.0.1,"
        "MAP elsewhere.kestrune.test 127.0.0.1,MAP unreachable.kestrune.test ~NOTFOUND");
    arguments_.emplace_back("--no-proxy-server");
    // The pointers are taken only once the list is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling. The closing null is not counted in argc.
    for (auto& argument : arguments_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
    argc_ = int(arguments_.size());

    ZorvaneLoginWebEngine::initialize();
    valid_ = true;
}

WebEngineTestProcess::~WebEngineTestProcess() = default;

bool trustInWebEngine(const HttpsTestServer& server) {
    const QString name = QStringLiteral("kestrune-test-ca-%1").arg(server.port());
    // "C,," trusts the authority to issue server certificates for TLS and for nothing else. The
    // port in the nickname keeps several servers' authorities apart.
    return certutil({QStringLiteral("-A"), QStringLiteral("-d"), nssDatabase(), QStringLiteral("-n"), name,
                     QStringLiteral("-t"), QStringLiteral("C,,"), QStringLiteral("-i"),
                     QString::fromStdString(server.caCertificateFile().string())});
}

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadline.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QVariant runJavaScript(QObject* webView, const QString& script, unsigned world) {
    QQmlEngine* engine = qmlEngine(webView);
    if (!engine) return {};
    JavaScriptResult receiver;
    // The receiver lives on this stack frame, so the JavaScript garbage collector must not take
    // ownership and delete it.
    QJSEngine::setObjectOwnership(&receiver, QJSEngine::CppOwnership);
    // The view wants a JavaScript function as callback, so this wraps the receiver in one that
    // passes its argument to take().
    const QJSValue maker = engine->evaluate(QStringLiteral("(function (r) { return function (v) { r.take(v); }; })"));
    const QJSValue callback = maker.call({engine->newQObject(&receiver)});
    if (!QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, script), Q_ARG(uint, world),
                                   Q_ARG(QJSValue, callback))) {
        return {};
    }
    if (!pumpUntil([&] { return receiver.done; })) return {};
    return receiver.result;
}

WebViewRecorder::WebViewRecorder(QObject* webView) : QObject(webView) {
    connect(webView, SIGNAL(loadingChanged(QWebEngineLoadingInfo)), this, SLOT(loadingChanged(QWebEngineLoadingInfo)));
    connect(webView, SIGNAL(navigationRequested(QWebEngineNavigationRequest*)), this,
            SLOT(navigationRequested(QWebEngineNavigationRequest*)));
}

void WebViewRecorder::loadingChanged(const QWebEngineLoadingInfo& info) {
    loads.push_back(info);
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) ++succeededLoads;
}

void WebViewRecorder::navigationRequested(QWebEngineNavigationRequest* request) {
    navigations.emplace_back(request->url(), request->isMainFrame());
}

// Succeeded, failed and stopped loads all count: started, succeeded, started, failed gives 2.
int WebViewRecorder::finishedLoads() const {
    return int(std::count_if(loads.begin(), loads.end(), [](const QWebEngineLoadingInfo& info) {
        return info.status() != QWebEngineLoadingInfo::LoadStartedStatus;
    }));
}

bool WebViewRecorder::sawNavigationTo(const QString& urlPrefix) const {
    for (const auto& [url, mainFrame] : navigations) {
        if (url.toString().startsWith(urlPrefix)) return true;
    }
    return false;
}

}  // namespace kestrune::testing
