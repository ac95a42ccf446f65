/*
 * Serves a login form on a test server and signs accounts in through it. allow() fills the table
 * of logins; the POST handler looks the submitted pair up there, asks the test server for a
 * session and appends its value to the list that issuedSessions() returns. mutex_ guards both the
 * table and the list, which the handler shares with the test's own calls. A login has to be
 * allowed before the form is posted, or the answer is the 401 page.
 */
#include "support/ZorvaneLoginPage.hpp"

namespace kestrune::testing {

namespace {

// Works in one pass over the input and never rescans its output, so the ampersand of an inserted
// entity is not escaped again: a&b becomes a&amp;b.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

// Setting innerHTML drops the old button together with its click listener, so
// recreatePasskeyButton has to call wirePage again or later clicks would not be counted.
std::string ZorvaneLoginPage::html(const std::string& message) {
    return R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Sign in</title>
<style>
  body { font-family: sans-serif; margin: 24px; background: #f4f6fb; }
  form { background: white; padding: 16px; border-radius: 8px; width: 320px; }
  input, button { display: block; width: 100%; margin: 8px 0; padding: 8px; font-size: 16px; box-sizing: border-box; }
  [data-passkey-login] { background: #1f5fd1; color: white; border: none; }
  .message { color: #b00020; }
</style></head>
<body data-page-passkey-clicks="0">
<h1>Sign in to Zorvane Share</h1>
<form method="post" action="/login">
  <p class="message">)HTML" +
           escapeHtml(message) + R"HTML(</p>
  <input name="username" autocomplete="username" placeholder="User name">
  <input name="password" type="password" autocomplete="current-password" placeholder="Password">
  <button type="submit" id="submit">Sign in</button>
  <div id="passkey"><button type="button" data-passkey-login hidden>Sign in with a passkey</button></div>
  <p data-passkey-error>Passkeys need the app.</p>
</form>
<script>
  function pagePasskeyHandler() {
    document.body.dataset.pagePasskeyClicks = String(Number(document.body.dataset.pagePasskeyClicks) + 1);
  }
  function wirePage() {
    document.querySelector("[data-passkey-login]").addEventListener("click", pagePasskeyHandler);
  }
  window.recreatePasskeyButton = function () {
    document.getElementById("passkey").innerHTML =
      '<button type="button" data-passkey-login hidden>Sign in with a passkey</button>';
    wirePage();
  };
  wirePage();
</script>
</body></html>
)HTML";
}

ZorvaneLoginPage::ZorvaneLoginPage(ZorvaneTestServer& server) : server_(server), mount_(server.http()) {
    // Held until the constructor returns, so it spans all three route calls below.
    const auto registering = mount_.registering();
    server_.http().route("GET", "/login/?", [](const TestRequest&, TestResponse& response) {
        response.setText(html(""), "text/html; charset=utf-8");
    });
    server_.http().route("GET", "/", [](const TestRequest&, TestResponse& response) {
        response.setText("<!doctype html><html><body><h1>Signed in</h1></body></html>", "text/html; charset=utf-8");
    });
    server_.http().route("POST", "/login/?", [this](const TestRequest& request, TestResponse& response) {
        // A missing field counts as an empty string and goes through the same lookup as a typed
        // one.
        const std::string username = request.param("username").value_or("");
        const std::string password = request.param("password").value_or("");
        std::string accountID;
        {
            std::lock_guard lock(mutex_);
            const auto found = logins_.find(username);
            // An unknown name and a wrong password get the same page and status.
            if (found == logins_.end() || found->second.password != password) {
                response.setText(html("Wrong user name or password."), "text/html; charset=utf-8", 401);
                return;
            }
            // Copied out so that it can be used after the lock is released; signIn then runs
            // without mutex_ held.
            accountID = found->second.accountID;
        }
        const std::string value = server_.signIn(accountID);
        {
            std::lock_guard lock(mutex_);
            // Recorded before the cookie is put in the response, so a client that has the cookie
            // finds its value in issuedSessions().
            issued_.push_back(value);
        }
        response.setCookie(std::string(ZorvaneTestServer::sessionCookieName) + "=" + value +
                           "; Path=/; Secure; HttpOnly; SameSite=Lax");
        // 303 makes the browser fetch "/" with GET instead of repeating the POST.
        response.redirect("/", 303);
    });
}

void ZorvaneLoginPage::allow(const std::string& username, const std::string& password, const std::string& accountID) {
    std::lock_guard lock(mutex_);
    // A second call for the same user name replaces its password and account.
    logins_[username] = Login{password, accountID};
}

std::vector<std::string> ZorvaneLoginPage::issuedSessions() const {
    std::lock_guard lock(mutex_);
    return issued_;
}

}  // namespace kestrune::testing
