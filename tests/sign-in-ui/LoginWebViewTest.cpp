// The sign-in page in the real web engine, offscreen, against the real HTTPS test server.
#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/keychain/InMemoryKeychain.hpp"
#include "platform/net/CookieStore.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"
#include "share-client/ZorvaneShareSessionVault.hpp"
#include "share-client/ZorvaneShareSystemKeychain.hpp"
#include "sign-in/ui/QtWebViewCookieStore.hpp"
#include "sign-in/ui/ZorvaneLoginPageScript.hpp"
#include "sign-in/ui/ZorvaneLoginWebEngine.hpp"
#include "sign-in/ui/ZorvaneShareLoginView.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneLoginPage.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "support/ui/QmlTestHarness.hpp"
#include "support/ui/WebEngineTesting.hpp"

#include <QDirIterator>
#include <QFile>
#include <QNetworkCookie>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QQuickWindow>
#include <QRectF>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineCookieStore>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace kestrune::testing {
namespace {

// One server for the whole program: the engine trusts its certificate authority once.
struct LoginServer {
    // `page` is built on `server`, so `server` has to stay declared first. Both serve the whole
    // program, so accounts, routes and issued sessions carry over from one test to the next.
    ZorvaneTestServer server;
    ZorvaneLoginPage page{server};
    // Set last in the constructor. The fixture's SetUp checks it, so a certificate problem stops
    // each browser test at its start instead of showing up as a load failure.
    bool trusted = false;

    LoginServer() {
        server.addAccount("acct-1", "ada");
        // The ID ties the page's sign-in to the account added above it; the client test later
        // expects the same "acct-1" back after connecting.
        page.allow("ada", "correct horse", "acct-1");
        // A redirect that leaves the service host, and the host it leads to.
        server.http().route("GET", "/go-elsewhere", [this](const TestRequest&, TestResponse& response) {
            // The request for /go-elsewhere itself stays on the service host, so only the second
            // hop can be refused. That is the redirect case of the navigation test.
            response.redirect(server.http().elsewhereOrigin().resolve("/").toString());
        });
        // Any path on this host answers with a real page. A navigation that got past the refusal
        // would therefore succeed and leave a request in the log, which the navigation test looks
        // for.
        server.http().routeOn(std::string(HttpsTestServer::elsewhereHost), "GET", ".*",
                              [](const TestRequest&, TestResponse& response) {
                                  response.setText("<html><body>Elsewhere</body></html>", "text/html");
                              });
        trusted = trustInWebEngine(server.http());
    }

    static LoginServer& shared() {
        // Built on first use and kept until the process ends, so the route handler that captured
        // `this` never outlives it.
        static auto* made = new LoginServer;
        return *made;
    }
};

// Each test gets a fresh fixture but shares the server and the engine profile. SetUp therefore
// empties the cookies and the request log, while show() builds a new view, window and recorder on
// each call.
class LoginWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(login.trusted) << "certutil could not add the test CA";
        profile = ZorvaneLoginWebEngine::profile();
        ASSERT_NE(profile, nullptr) << ZorvaneLoginWebEngine::startFailure().toStdString();
        // Nothing of an earlier test in this process may count here.
        profile->cookieStore()->deleteAllCookies();
        // The engine deletes asynchronously. Without this wait a cookie from an earlier test could
        // still be there when the view loads and count as a sign-in.
        ASSERT_TRUE(pumpUntil([] { return ZorvaneLoginWebEngine::cookies().allCookies().empty(); }));
        // Tests compare exact request counts, such as one POST to /login, so the shared log has to
        // start empty.
        login.server.http().clearLog();
    }

    QString originText() const {
        return QStringLiteral("https://share.kestrune.test:%1").arg(login.server.http().port());
    }
    // Plain joining: `path` must bring its own leading slash.
    QUrl pageUrl(const QString& path) const { return QUrl(originText() + path); }

    // Shows the login view for `url` and waits for its first finished load.
    QObject* show(const QUrl& url, std::optional<std::string> prefill = std::nullopt, bool waitForLoad = true,
                  std::string serviceHost = std::string(HttpsTestServer::originHost)) {
        // A view shown before in this test goes first, its QML before its coordinator.
        harness.reset();
        view.reset();
        harness = std::make_unique<QmlTestHarness>();
        // The host the view accepts is passed apart from the URL, so a test can load an address on
        // another name and still have it count as the service host.
        view = std::make_unique<ZorvaneShareLoginView>(url, std::move(prefill), std::move(serviceHost));
        // The signals only update the fixture's counters and lists. show() does not reset those,
        // so a test that shows several views clears what it checks itself.
        QObject::connect(view.get(), &ZorvaneShareLoginView::authenticated, [this] { ++authenticated; });
        QObject::connect(view.get(), &ZorvaneShareLoginView::passkeyRequested, [this] { ++passkeyRequests; });
        QObject::connect(view.get(), &ZorvaneShareLoginView::navigationRejected,
                         [this](const QString& text) { rejections.push_back(text); });
        QObject::connect(view.get(), &ZorvaneShareLoginView::navigationFailed,
                         [this](const QString& text) { failures.push_back(text); });
        if (!harness->loadView(QStringLiteral("ZorvaneShareLoginWebView"),
                                {{QStringLiteral("viewModel"), QVariant::fromValue(view.get())}}, {800, 600})) {
            // Callers wrap show() in ASSERT_TRUE, so a view that did not load ends the test before
            // `webView` or `recorder` is used.
            return nullptr;
        }
        webView = harness->item(QStringLiteral("loginWebView"));
        // A new recorder for each view starts its counts over, which is why the wait below can ask
        // for one load even on the second or third show().
        recorder = new WebViewRecorder(webView);
        // Tests that expect the load to fail pass false and wait on `failures` themselves; waiting
        // here would use up the time-out and report an error.
        if (waitForLoad) {
            // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value
            // and this method returns a pointer.
            EXPECT_TRUE(pumpUntil([this] { return recorder->succeededLoads >= 1; }))
                << "no finished load: " << (failures.empty() ? std::string("no failure either") : failures.front().toStdString());
        }
        return webView;
    }

    // Waits for the script's result. Tests also use it with the script "1" as a round trip through
    // the page, giving effects of earlier steps time to arrive before they check that nothing
    // happened.
    QVariant page(const QString& script) { return runJavaScript(webView, script); }
    QString currentUrl() const { return webView->property("url").toUrl().toString(); }

    // The centre of the first element matching `selector`, in window coordinates.
    QPoint centreOf(const QString& selector) {
        // The selector lands inside a single-quoted script string, so selectors must use double
        // quotes, as in input[name="password"].
        const QVariantMap rect =
            page(QStringLiteral("(function () { const r = document.querySelector('%1').getBoundingClientRect();"
                                " return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()")
                     .arg(selector))
                .toMap();
        // The page's viewport coordinates are used directly as window coordinates, which holds
        // while the web view sits at the window's top left corner without zoom. Fractions are cut:
        // a centre at 400.5 becomes 400.
        return QPoint(int(rect.value(QStringLiteral("x")).toDouble()), int(rect.value(QStringLiteral("y")).toDouble()));
    }

    // Saves the window once the page's content is drawn (the engine paints after the load ends).
    void screenshotWithContent(const QString& name) {
        // Takes a new shot on each poll and stops at the first that is not blank.
        EXPECT_TRUE(pumpUntil([&] { return !isBlank(harness->screenshot(name)); })) << "the page never painted";
    }

    void type(const QString& text) {
        // Keys go to the window and so to whatever has focus. Only Latin-1 text works, as
        // toLatin1() gives 0 for other characters.
        for (const QChar c : text) QTest::keyClick(harness->window(), c.toLatin1());
    }

    void clickPage(const QString& selector) {
        QTest::mouseClick(harness->window(), Qt::LeftButton, {}, centreOf(selector));
    }

    // The engine takes input on its own process: on a busy machine keys sent before the click's
    // focus arrives, or Return before the last key lands, would go elsewhere.
    void typeInto(const QString& selector, const QString& text) {
        clickPage(selector);
        // A failed assertion here leaves only this helper. Callers wrap it in
        // ASSERT_NO_FATAL_FAILURE so that the test stops too.
        ASSERT_TRUE(pumpUntil([&] {
            return page(QStringLiteral("document.activeElement === document.querySelector('%1')").arg(selector)).toBool();
        })) << "the field never took focus";
        type(text);
        // Compares the whole value, so the field must be empty before typing: text already in it
        // would stay beside the new text and the wait would time out.
        ASSERT_TRUE(pumpUntil([&] {
            return page(QStringLiteral("document.querySelector('%1').value").arg(selector)).toString() == text;
        })) << "the typed text never reached the field";
    }

    // Looks at the button now in the page, so after the page replaces it the wait holds until the
    // new element carries the mark. Tests call this before clicking, since a click on an unwired
    // button would not reach the app.
    bool waitUntilButtonWired() {
        return pumpUntil([this] {
            return page(QStringLiteral("document.querySelector('[data-passkey-login]').dataset.zorvanePasskeyBridge"))
                       .toString() == QStringLiteral("1");
        });
    }

    // The first fixture constructed builds the server; later ones get the same object.
    LoginServer& login = LoginServer::shared();
    // Borrowed from ZorvaneLoginWebEngine in SetUp. Tests use it to put cookies straight into the
    // engine, past the server.
    QQuickWebEngineProfile* profile = nullptr;
    // Declared before the harness: the view's QML goes first.
    std::unique_ptr<ZorvaneShareLoginView> view;
    std::unique_ptr<QmlTestHarness> harness;
    QObject* webView = nullptr;
    WebViewRecorder* recorder = nullptr;
    int authenticated = 0;
    int passkeyRequests = 0;
    std::vector<QString> rejections;
    std::vector<QString> failures;
};

// Follows one session from the typed password to its removal: the form sets the cookie, the view
// signals, a real client adopts the cookie from the engine's store, and logout deletes it there.
TEST_F(LoginWebViewTest, PasswordSignInOnTheRealFormSignalsOnceAndTheClientAdoptsAndRemovesTheSession) {
    ASSERT_TRUE(show(pageUrl(QStringLiteral("/login")), "ada"));
    EXPECT_EQ(page(QStringLiteral("document.querySelector('input[name=\"username\"]').value")).toString(),
              QStringLiteral("ada"));
    screenshotWithContent(QStringLiteral("login-web-view"));

    ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("input[name=\"password\"]"), QStringLiteral("correct horse")));
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([this] { return authenticated == 1; }));
    ASSERT_EQ(login.page.issuedSessions().size(), 1u);
    // The server's own record of the session value. The rest of the test looks for exactly this
    // text in the client, in the engine and on disk.
    const std::string value = login.page.issuedSessions().back();

    // Later loads with the cookie still there signal nothing more.
    const int loads = recorder->succeededLoads;
    webView->setProperty("url", pageUrl(QStringLiteral("/login")));
    ASSERT_TRUE(pumpUntil([&] { return recorder->succeededLoads > loads; }));
    EXPECT_EQ(authenticated, 1);
    EXPECT_TRUE(rejections.empty());
    EXPECT_TRUE(failures.empty());

    RedirectedRoots roots;
    CookieStore sharedCookies;
    QueueMainExecutor mainExecutor;
    auto keychain = std::make_shared<InMemoryKeychain>();
    ZorvaneShareSessionVault vault{std::make_shared<ZorvaneShareSystemKeychain>(keychain), login.server.origin()};
    // The client gets an empty shared cookie store beside the engine's store, so the session it
    // finds can only come from the sign-in in the web view.
    ZorvaneShareClient client({login.server.settings(), login.server.sessionConfiguration(), vault, sharedCookies,
                               ZorvaneLoginWebEngine::cookies(), mainExecutor, SystemClock::shared()});
    EXPECT_FALSE(client.connect(ZorvaneShareSessionSource::webView()).empty());
    EXPECT_EQ(client.currentAccountID(), "acct-1");
    ASSERT_TRUE(client.sessionCredentials().selectedCookie);
    EXPECT_EQ(client.sessionCredentials().selectedCookie->value, value);

    // The clean-up deletes from a worker and waits for the engine, which answers on this thread.
    client.logout();
    // Compares values instead of asking for an empty store, since other cookies may remain.
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& cookie : ZorvaneLoginWebEngine::cookies().allCookies()) {
            if (cookie.value == value) return false;
        }
        return true;
    }));
    // waitForCookieCleanup() blocks until the engine has answered. Called directly it would hold
    // up the very thread that delivers the answer, so it runs on a worker while this thread pumps
    // events.
    Task<void> waiting([&] { client.waitForCookieCleanup(); });
    ASSERT_TRUE(pumpUntil([&] { return waiting.isDone(); }));
    client.waitForServerLogout();
    // Drained after both waits, so main-thread work queued up to then runs while the client still
    // exists.
    mainExecutor.drain();

    // The engine kept the session in memory only.
    QDirIterator files(QString::fromStdString(qEnvironmentVariable("HOME").toStdString()), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    // Searches the raw bytes of each readable file under HOME for the session value, so the file
    // format does not matter.
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(value))) << file.fileName().toStdString();
    }
}

TEST_F(LoginWebViewTest, AWrongPasswordStaysOnThePageWithoutSignal) {
    ASSERT_TRUE(show(pageUrl(QStringLiteral("/login")), "ada"));
    // The list of issued sessions is shared across tests and SetUp does not empty it, so the check
    // below compares with the count at this point instead of zero.
    const std::size_t issued = login.page.issuedSessions().size();
    ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("input[name=\"password\"]"), QStringLiteral("wrong")));
    QTest::keyClick(harness->window(), Qt::Key_Return);
    // The 401 page is the server's own answer, shown as it is: no failure text beside it.
    ASSERT_TRUE(pumpUntil([this] { return recorder->finishedLoads() >= 2; }));
    EXPECT_TRUE(failures.empty()) << failures.front().toStdString();
    EXPECT_EQ(authenticated, 0);
    EXPECT_EQ(login.page.issuedSessions().size(), issued);
    // SetUp cleared the log, so one entry means that Return sent the form exactly once.
    EXPECT_EQ(login.server.http().requestsTo("POST", "/login").size(), 1u);
    EXPECT_EQ(page(QStringLiteral("document.querySelector('.message').textContent")).toString(),
              QStringLiteral("Wrong user name or password."));
    // The server's answer is what the user sees: its red message line is drawn.
    EXPECT_TRUE(pumpUntil([&] {
        const QImage shot = harness->screenshot(QStringLiteral("login-web-view-wrong-password"));
        // Every second pixel in both directions is enough to hit the text and quarters the work:
        // an 800 by 600 shot needs 120,000 looks instead of 480,000.
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) {
                const QColor colour = shot.pixelColor(x, y);
                // Dark red passes, for example 180, 35, 45. White fails on green and blue, and
                // black fails on red.
                if (colour.red() > 140 && colour.green() < 80 && colour.blue() < 90) return true;
            }
        }
        return false;
    }));
}

struct NavigationCase {
    const char* name;
    // Script run in the page; %1 is the server's port.
    const char* script;
    // Decides what a refusal must look like: one message to the user for the main frame, silence
    // for a subframe.
    bool mainFrame;
    // The URL prefix of the navigation the engine asks about.
    const char* expectedTarget;
};

TEST_F(LoginWebViewTest, NavigationsOffTheServiceHostOverHttpsAreRefused) {
    const QString port = QString::number(login.server.http().port());
    // Each row breaks one rule: the scheme, the host, user information in front of the right host,
    // a redirect that leaves the host, and a foreign frame inside an accepted page.
    const NavigationCase cases[] = {
        {"plain http", "location.href = 'http://share.kestrune.test:%1/login'", true, "http://share.kestrune.test"},
        {"another host", "location.href = 'https://elsewhere.kestrune.test:%1/'", true, "https://elsewhere.kestrune.test"},
        {"user information", "location.href = 'https://ada:pw@share.kestrune.test:%1/login'", true, "https://ada"},
        {"redirect off the host", "location.href = '/go-elsewhere'", true, "https://elsewhere.kestrune.test"},
        {"subframe on another host",
         "const f = document.createElement('iframe'); f.src = 'https://elsewhere.kestrune.test:%1/'; "
         "document.body.appendChild(f)",
         false, "https://elsewhere.kestrune.test"},
    };
    // Every row shows a fresh view, but the counters belong to the fixture and would carry a
    // message over from the row before.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        authenticated = 0;
        rejections.clear();
        failures.clear();
        ASSERT_TRUE(show(pageUrl(QStringLiteral("/login"))));
        const QString loginUrl = currentUrl();
        // The redirect row holds no %1; arg() then returns the text unchanged and Qt logs a
        // warning.
        page(QString::fromLatin1(row.script).arg(port));
        // Proves that the engine asked about the target. Without it the subframe row could pass
        // simply because nothing had happened yet.
        ASSERT_TRUE(pumpUntil([&] { return recorder->sawNavigationTo(QString::fromLatin1(row.expectedTarget)); }));
        if (row.mainFrame) {
            ASSERT_TRUE(pumpUntil([&] { return !rejections.empty(); }));
            // Comparing the whole list also catches a second message for the same navigation.
            EXPECT_EQ(rejections, std::vector<QString>{QStringLiteral("Sign-in can only continue on share.kestrune.test over HTTPS.")});
        } else {
            // A round trip through the page, so that anything the refusal caused has arrived.
            page(QStringLiteral("1"));
            EXPECT_TRUE(rejections.empty());
        }
        EXPECT_EQ(currentUrl(), loginUrl);
        EXPECT_EQ(page(QStringLiteral("document.querySelector('h1').textContent")).toString(),
                  QStringLiteral("Sign in to Zorvane Share"));
        // The log is not cleared between rows, so each pass covers the rows before it as well.
        // Refusing after the request had gone out would fail here, because the foreign host would
        // appear in the log.
        for (const auto& request : login.server.http().requests()) {
            EXPECT_NE(request.host, HttpsTestServer::elsewhereHost) << request.path;
        }
    }
}

// about: addresses have neither host nor HTTPS, so a strict host check alone would refuse them;
// here they must load without a message, in a frame and in the main frame.
TEST_F(LoginWebViewTest, AboutPagesLoadInFramesAndTheMainFrame) {
    ASSERT_TRUE(show(pageUrl(QStringLiteral("/login"))));
    page(QStringLiteral("const f = document.createElement('iframe'); f.src = 'about:blank'; document.body.appendChild(f)"));
    page(QStringLiteral("1"));
    EXPECT_TRUE(rejections.empty());

    const int loads = recorder->succeededLoads;
    page(QStringLiteral("location.href = 'about:blank'"));
    ASSERT_TRUE(pumpUntil([&] { return recorder->succeededLoads > loads; }));
    EXPECT_EQ(currentUrl(), QStringLiteral("about:blank"));
    EXPECT_TRUE(rejections.empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(LoginWebViewTest, ThePasskeyButtonAsksTheAppOnlyForTheUsersOwnClicks) {
    ASSERT_TRUE(show(pageUrl(QStringLiteral("/login"))));
    // The bridge lives in the app's own script world; the page never sees it.
    EXPECT_EQ(page(QStringLiteral("typeof qt")).toString(), QStringLiteral("undefined"));
    ASSERT_TRUE(waitUntilButtonWired());
    EXPECT_FALSE(page(QStringLiteral("document.querySelector('[data-passkey-login]').hidden")).toBool());
    screenshotWithContent(QStringLiteral("login-web-view-passkey-button"));

    clickPage(QStringLiteral("[data-passkey-login]"));
    ASSERT_TRUE(pumpUntil([this] { return passkeyRequests == 1; }));
    // The page counts the clicks its own handler sees. Still 0 after a real click means the app
    // took the click before the page could act on it.
    EXPECT_EQ(page(QStringLiteral("document.body.dataset.pagePasskeyClicks")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(page(QStringLiteral("document.querySelector('[data-passkey-error]').hidden")).toBool());
    EXPECT_EQ(page(QStringLiteral("document.querySelector('[data-passkey-error]').textContent")).toString(), QString());

    // A script's click() is not the user's; the user's next click still counts, once.
    page(QStringLiteral("document.querySelector('[data-passkey-login]').click()"));
    clickPage(QStringLiteral("[data-passkey-login]"));
    // Waits for at least two and then checks for exactly two, so a surplus request fails with its
    // number instead of a time-out. The first click made 1, the script's click adds nothing and
    // the user's second click makes 2; a counted script click would give 3.
    ASSERT_TRUE(pumpUntil([this] { return passkeyRequests >= 2; }));
    page(QStringLiteral("1"));
    EXPECT_EQ(passkeyRequests, 2);

    // A button the page makes anew is wired again, once.
    page(QStringLiteral("recreatePasskeyButton()"));
    ASSERT_TRUE(waitUntilButtonWired());
    clickPage(QStringLiteral("[data-passkey-login]"));
    ASSERT_TRUE(pumpUntil([this] { return passkeyRequests >= 3; }));
    page(QStringLiteral("1"));
    // Two requests from before plus one for the new button. A button wired twice would have made
    // it 4.
    EXPECT_EQ(passkeyRequests, 3);
    EXPECT_EQ(page(QStringLiteral("document.body.dataset.pagePasskeyClicks")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(rejections.empty());
}

TEST_F(LoginWebViewTest, ThePrefilledNameArrivesVerbatimAndNeverOverwritesTheUsersText) {
    // Holds each character that could break out of a script literal or a script element: both
    // kinds of quote, a backslash and a closing script tag.
    const std::string name = "O'Brien \"the \\ admin\" </script>";
    ASSERT_TRUE(show(pageUrl(QStringLiteral("/login")), name));
    const QString field = QStringLiteral("document.querySelector('input[name=\"username\"]').value");
    EXPECT_EQ(page(field).toString().toStdString(), name);

    // The user's own text stays when the page changes and the script runs again.
    page(QStringLiteral("document.querySelector('input[name=\"username\"]').value = 'typed'; recreatePasskeyButton()"));
    ASSERT_TRUE(waitUntilButtonWired());
    EXPECT_EQ(page(field).toString(), QStringLiteral("typed"));
}

TEST(LoginWebEngine, AsRootTheEngineStartsOnlyWithItsSandboxExplicitlyOff) {
    // The refusal depends on the effective user, so for other users there is nothing to check.
    if (::geteuid() != 0) GTEST_SKIP() << "only root is refused";
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    EXPECT_EQ(ZorvaneLoginWebEngine::startFailure(), QStringLiteral("The sign-in page cannot run as root."));
    // Put back before the last check, which expects no failure and so relies on the test program
    // being started with the sandbox switched off when run as root.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    EXPECT_EQ(ZorvaneLoginWebEngine::startFailure(), QString());
}

TEST(LoginPageScript, ThePrefillLiteralIsAJsonStringOrNull) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> expected;  // nullopt: the literal is null
    };
    // An empty name stays an empty string and does not turn into null. A name that is not valid
    // UTF-8 becomes null, so the page is left without a prefill instead of getting a damaged one.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {std::string("ada"), std::string("ada")},
        {std::string("line\nbreak\r\n\ttab \"quoted\" back\\slash \xe2\x80\xa8"),
         std::string("line\nbreak\r\n\ttab \"quoted\" back\\slash \xe2\x80\xa8")},
        {std::string(""), std::string("")},
        {std::string("bad \xff utf-8"), std::nullopt},
    };
    for (const auto& row : cases) {
        const std::string literal = prefillUsernameLiteral(row.name);
        SCOPED_TRACE(literal);
        // parse() throws on malformed JSON, which fails the test, so a bare or half-escaped name
        // cannot pass.
        const auto parsed = nlohmann::json::parse(literal);
        if (row.expected) {
            EXPECT_EQ(parsed.get<std::string>(), *row.expected);
            // A raw line break would end a script string early; it has to appear escaped in the
            // literal.
            EXPECT_EQ(literal.find('\n'), std::string::npos);
        } else {
            EXPECT_TRUE(parsed.is_null());
        }
    }
}

TEST_F(LoginWebViewTest, OnlyAUsableSessionCookieSignalsAndOneArrivingAfterTheLoadDoesToo) {
    ASSERT_TRUE(show(pageUrl(QStringLiteral("/login"))));
    const QUrl origin(originText());
    // Browsers accept the __Host- prefix only for a Secure cookie with path / and no domain, so
    // the first two are set here and the domain is left out. Without an expiry it is a session
    // cookie.
    auto cookie = [](const QByteArray& value, std::optional<QDateTime> expires) {
        QNetworkCookie made(QByteArrayLiteral("__Host-zorvane_session"), value);
        made.setPath(QStringLiteral("/"));
        made.setSecure(true);
        made.setHttpOnly(true);
        if (expires) made.setExpirationDate(*expires);
        return made;
    };
    // An empty leftover: the connect would fail, so it is no sign-in.
    profile->cookieStore()->setCookie(cookie(QByteArray(), std::nullopt), origin);
    // The empty cookie must be in the store before the reload; otherwise the reload would say
    // nothing about how such a cookie is treated.
    ASSERT_TRUE(pumpUntil([] { return !ZorvaneLoginWebEngine::cookies().allCookies().empty(); }));
    int loads = recorder->succeededLoads;
    webView->setProperty("url", pageUrl(QStringLiteral("/login")));
    ASSERT_TRUE(pumpUntil([&] { return recorder->succeededLoads > loads; }));
    EXPECT_EQ(authenticated, 0);

    // A usable one that reaches the store after the load finished still counts, once.
    profile->cookieStore()->setCookie(cookie(QByteArrayLiteral("s-late"), QDateTime::currentDateTimeUtc().addDays(1)),
                                      origin);
    // No navigation takes place between setting the cookie and this wait, so the signal has to
    // come from the cookie's arrival. The reload afterwards shows that it is not repeated.
    ASSERT_TRUE(pumpUntil([this] { return authenticated == 1; }));
    loads = recorder->succeededLoads;
    webView->setProperty("url", pageUrl(QStringLiteral("/login")));
    ASSERT_TRUE(pumpUntil([&] { return recorder->succeededLoads > loads; }));
    EXPECT_EQ(authenticated, 1);
}

TEST_F(LoginWebViewTest, AfterDeactivationNothingIsSignalledOrLoaded) {
    ASSERT_TRUE(show(pageUrl(QStringLiteral("/login"))));
    view->deactivate();
    // Drops the login page's own requests, so what the log holds at the end was sent after the
    // deactivation.
    login.server.http().clearLog();

    QNetworkCookie late(QByteArrayLiteral("__Host-zorvane_session"), QByteArrayLiteral("s-after"));
    late.setPath(QStringLiteral("/"));
    late.setSecure(true);
    late.setHttpOnly(true);
    profile->cookieStore()->setCookie(late, QUrl(originText()));
    // Shows that the usable cookie did reach the store, so the missing signal checked below is due
    // to the deactivation and not to a cookie still on its way.
    ASSERT_TRUE(pumpUntil([] { return !ZorvaneLoginWebEngine::cookies().allCookies().empty(); }));
    webView->setProperty("url", pageUrl(QStringLiteral("/")));
    ASSERT_TRUE(pumpUntil([&] { return recorder->sawNavigationTo(originText() + QStringLiteral("/")); }));
    page(QStringLiteral("1"));
    clickPage(QStringLiteral("[data-passkey-login]"));
    page(QStringLiteral("1"));

    EXPECT_EQ(authenticated, 0);
    EXPECT_EQ(passkeyRequests, 0);
    EXPECT_TRUE(rejections.empty());
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(login.server.http().requestsTo("GET", "/").empty());
}

TEST_F(LoginWebViewTest, AnUntrustedCertificateFailsTheLoadWithTheEnginesText) {
    // A second server whose certificate authority was not handed to the engine; only the shared
    // one went through trustInWebEngine.
    ZorvaneTestServer untrusted;
    ZorvaneLoginPage untrustedPage{untrusted};
    ASSERT_TRUE(show(QUrl(QString::fromStdString(untrusted.http().url("/login").toString())), "ada",
                     false));
    ASSERT_TRUE(pumpUntil([this] { return !failures.empty(); }));
    EXPECT_TRUE(failures.front().contains(QStringLiteral("CERT"), Qt::CaseInsensitive) ||
                failures.front().contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << failures.front().toStdString();
    EXPECT_EQ(authenticated, 0);
    // The certificate is judged during the TLS handshake, before any HTTP request is sent, so the
    // log stays empty.
    EXPECT_TRUE(untrusted.http().requestsTo("GET", "/login").empty());
}

TEST_F(LoginWebViewTest, AServerThatCannotBeReachedIsNamedWithWhereItIsSet) {
    // A port nothing listens on.
    QTcpServer closed;
    // Listening without a port number makes the system pick a free one. Closing the socket
    // afterwards leaves a number that refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    const QString settings = QString::fromStdString(ZorvaneShareSettings::settingsFile().string());
    struct Row {
        const char* name;
        // Passed to show() as the service host, so the address counts as on the host and the
        // failure comes from the network, not from the navigation rule.
        std::string host;
        QString url;
        QString text;
    };
    // The port appears in the text only when the URL names one. In the second row arg() fills in
    // the port before the settings path is appended, so a percent sign in that path is left alone.
    const Row rows[] = {
        {"a name that resolves to nothing", "unreachable.kestrune.test",
         QStringLiteral("https://unreachable.kestrune.test/login"),
         QStringLiteral("Could not reach unreachable.kestrune.test: its name could not be found. The server is set in ") +
             settings + QStringLiteral(".")},
        {"a port that refuses", std::string(HttpsTestServer::originHost),
         QStringLiteral("https://share.kestrune.test:%1/login").arg(closedPort),
         QStringLiteral("Could not reach share.kestrune.test:%1: it refused the connection. The server is set in ")
                 .arg(closedPort) +
             settings + QStringLiteral(".")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // show() keeps old entries, and the first row's text would otherwise meet the second row's
        // wait at once.
        failures.clear();
        ASSERT_TRUE(show(QUrl(row.url), std::nullopt, false, row.host));
        ASSERT_TRUE(pumpUntil([this] { return !failures.empty(); }));
        EXPECT_EQ(failures.front().toStdString(), row.text.toStdString());
        EXPECT_TRUE(rejections.empty());
        EXPECT_EQ(authenticated, 0);
    }
}

TEST_F(LoginWebViewTest, DialogsAndNewWindowsAreRefusedWithoutShowingAnything) {
    ASSERT_TRUE(show(pageUrl(QStringLiteral("/login"))));
    // Refused at once: confirm() answers false and prompt() null, without waiting for a user.
    EXPECT_EQ(page(QStringLiteral("String(confirm('Leave?'))")).toString(), QStringLiteral("false"));
    EXPECT_EQ(page(QStringLiteral("String(prompt('Name?'))")).toString(), QStringLiteral("null"));
    // Nothing adopts the new window, so the engine closes it again.
    page(QStringLiteral("window.opened = window.open('/login', '_blank'); 1"));
    // Accepts both outcomes: window.open() returning null, or a window that the engine closes soon
    // after.
    EXPECT_TRUE(pumpUntil([this] { return page(QStringLiteral("!window.opened || window.opened.closed")).toBool(); }));
    EXPECT_EQ(currentUrl(), pageUrl(QStringLiteral("/login")).toString());
    EXPECT_TRUE(rejections.empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(LoginWebViewTest, TheCookieStoreFollowsTheEngineAndDeletesFromAWorker) {
    // The engine's cookie store takes changes once a page has made its network side.
    ASSERT_TRUE(show(pageUrl(QStringLiteral("/login"))));
    QtWebViewCookieStore& store = ZorvaneLoginWebEngine::cookies();
    QNetworkCookie engineCookie(QByteArrayLiteral("__Host-zorvane_session"), QByteArrayLiteral("s-1"));
    engineCookie.setPath(QStringLiteral("/"));
    engineCookie.setSecure(true);
    engineCookie.setHttpOnly(true);
    profile->cookieStore()->setCookie(engineCookie, QUrl(originText()));
    ASSERT_TRUE(pumpUntil([&] { return store.allCookies().size() == 1; }));
    // The cookie as the store reports it, used below as the key for deletion. Having been set
    // without a domain, it comes back as host-only with the plain host name.
    const HttpCookie held = store.allCookies().front();
    EXPECT_EQ(held.name, "__Host-zorvane_session");
    EXPECT_EQ(held.domain, "share.kestrune.test");
    EXPECT_TRUE(held.hostOnly);
    EXPECT_TRUE(held.secure);
    EXPECT_TRUE(held.httpOnly);

    // Another value under the same name is not the cookie asked for: it stays.
    HttpCookie other = held;
    other.value = "s-2";
    // deleteCookie() waits for the engine, which answers on this thread, so it has to run on a
    // worker while this thread pumps events.
    Task<void> deleteOther([&] { store.deleteCookie(other); });
    ASSERT_TRUE(pumpUntil([&] { return deleteOther.isDone(); }));
    EXPECT_EQ(store.allCookies().size(), 1u);

    // The worker returns only once the engine removed it (or the time-out passed).
    bool goneWhenReturned = false;
    Task<void> deleteHeld([&] {
        store.deleteCookie(held);
        // Read on the worker right after the call returns. Checking on the main thread would come
        // after more pumping and could hide a call that returned too early.
        goneWhenReturned = store.allCookies().empty();
    });
    ASSERT_TRUE(pumpUntil([&] { return deleteHeld.isDone(); }));
    EXPECT_TRUE(goneWhenReturned);

    // A store that no engine feeds yet is empty, and a cookie set there reaches the engine later.
    QtWebViewCookieStore unattached;
    EXPECT_TRUE(unattached.allCookies().empty());
    HttpCookie pending = held;
    pending.value = "s-3";
    unattached.setCookie(pending);
    unattached.attach(profile->cookieStore());
    // Read through `store`, which follows the same engine, so seeing s-3 there shows that the
    // cookie went through the engine and not just into `unattached`. The size is 1 because s-1 was
    // deleted above.
    ASSERT_TRUE(pumpUntil([&] {
        const auto cookies = store.allCookies();
        return cookies.size() == 1 && cookies.front().value == "s-3";
    }));
}

}  // namespace
}  // namespace kestrune::testing
