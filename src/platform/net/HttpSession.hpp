#pragma once

#include "platform/net/CookieStore.hpp"
#include "platform/net/HttpRequest.hpp"
#include "platform/net/HttpResponse.hpp"
#include "platform/net/HttpTransportError.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct HttpSessionConfiguration {
    // Longest wait without any bytes moving (connecting included), unless a request sets its own.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
    // When set, no request waits longer than this without bytes, whatever its own time-out says
    // (a test's short wait for a server that stopped answering).
    std::optional<std::chrono::milliseconds> requestTimeoutLimit;
    // Longest time one request may take, redirects included.
    std::chrono::milliseconds resourceTimeout{std::chrono::hours(24 * 7)};
    // The session keeps its own cookie store: it stores every Set-Cookie it receives (redirect
    // hops included) and sends the matching cookies with every request. Off: no cookies at all.
    bool handlesCookies = true;
    // The date source of that store (the wall clock when empty).
    CookieStore::DateSource cookieDates;
    // When set (and handlesCookies is on), the session keeps its cookies in this store instead of
    // one of its own, e.g. CookieStore::shared(); it must outlive the session.
    CookieStore* cookieStore = nullptr;
    // When set, TLS peers are verified against these roots instead of the system's. Verification
    // itself is always on; this is how tests trust their own CA.
    std::optional<std::string> caCertificatesPem;
    std::optional<std::filesystem::path> caCertificatesFile;
    // libcurl resolve entries, "host:port:address" (tests map their host names to 127.0.0.1).
    std::vector<std::string> resolve;
    // libcurl connect-to entries, "host:port:connect-host:connect-port": where a connection for
    // host and port really goes (tests send the media host's port 443 to their own server).
    std::vector<std::string> connectTo;
    bool useEnvironmentProxy = true;
    std::string userAgent = "Kestrune";
    int maxRedirects = 16;
};

// One URL session: requests over libcurl with our own redirect handling and cookie store.
// Thread-safe: requests may run at once from several threads; each blocks its caller.
class HttpSession {
public:
    explicit HttpSession(HttpSessionConfiguration configuration = {});
    // Ends whatever is still in flight (as cancelAll) and waits for it.
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    const HttpSessionConfiguration& configuration() const;
    // The store the session uses (its own or the configured one); nullptr when the configuration
    // does not handle cookies.
    CookieStore* cookieStore() const;

    // Sends the request and waits for the answer. Any HTTP status is an answer.
    // Throws HttpTransportError when no usable answer came, CancellationError when the calling
    // task was cancelled or cancelAll() ended the request, std::invalid_argument for a malformed
    // request, std::filesystem::filesystem_error when the body file or the download target fails.
    // A download target's check may refuse an answer by throwing; that exception leaves send().
    // HttpDownloadLimitError when a body would take the download file past the check's limit.
    // Redirects are never followed by libcurl: the request's RedirectPolicy decides. When
    // following, a 303 (and a 301/302 answering a POST) becomes a GET without body, cookies are
    // taken from the store for each hop, and once a hop leaves the request's origin the
    // Authorization, Proxy-Authorization, Cookie and X-CSRF-Token fields are no longer sent.
    HttpResponse send(const HttpRequest& request);

    // Ends every request in flight (their callers get CancellationError) and invalidates the
    // session: later requests fail at once with HttpTransportError::Kind::invalidated.
    void cancelAll();
    // Lets the requests in flight finish but refuses new ones.
    void finishTasksAndInvalidate();
    bool isInvalidated() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune
