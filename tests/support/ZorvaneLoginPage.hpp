#pragma once

#include "support/ZorvaneTestServer.hpp"

#include <map>
#include <mutex>
#include <string>

namespace kestrune::testing {

// The server's own login page on a ZorvaneTestServer, as a browser sees it: GET /login is a form
// with a user-name field, a hidden passkey button that has a handler of the page's own, and a
// passkey error line; POST /login checks the user name and password a test allowed, signs the
// account in and sets the session cookie, then 303s to "/". A wrong password gets the page again
// with 401. The page counts its own passkey handler's runs in <body data-page-passkey-clicks>, and
// window.recreatePasskeyButton() replaces the button as a re-rendering page would.
class ZorvaneLoginPage {
public:
    explicit ZorvaneLoginPage(ZorvaneTestServer& server);

    // `username` with `password` signs `accountID` in.
    void allow(const std::string& username, const std::string& password, const std::string& accountID);
    // Session cookie values handed out by POST /login, oldest first.
    std::vector<std::string> issuedSessions() const;

    static std::string html(const std::string& message);

private:
    struct Login {
        std::string password;
        std::string accountID;
    };

    ZorvaneTestServer& server_;
    mutable std::mutex mutex_;
    std::map<std::string, Login> logins_;
    std::vector<std::string> issued_;
    // Last, so that it goes first (see RouteMount).
    RouteMount mount_;
};

}  // namespace kestrune::testing
