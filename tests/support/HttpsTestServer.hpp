#pragma once

#include "platform/net/HttpHeaders.hpp"
#include "platform/net/HttpSession.hpp"
#include "platform/net/Url.hpp"
#include "support/TestGate.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::testing {

// A request as the test server received it.
struct TestRequest {
    std::string method;
    // Path and query exactly as sent (still percent-encoded), query without "?".
    std::string path;
    std::string query;
    // Decoded query parameters (and form fields of a form body).
    std::multimap<std::string, std::string> params;
    HttpHeaders headers;
    std::string body;
    // The Host header's name, lower-case, without the port: tells the origin from the media host.
    std::string host;
    // The route pattern's groups, percent-decoded.
    std::vector<std::string> captures;

    std::optional<std::string> param(std::string_view name) const;
    // A cookie of the request's Cookie header(s).
    std::optional<std::string> cookie(std::string_view name) const;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

struct TestResponse {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    // Sent with chunked transfer coding, without a Content-Length, so the client learns the
    // body's size only as it arrives.
    bool chunked = false;

    void setJson(const nlohmann::json& value, int statusCode = 200);
    void setText(std::string text, std::string contentType = "text/plain", int statusCode = 200);
    void setCookie(const std::string& setCookieLine) { headers.add("Set-Cookie", setCookieLine); }
    void redirect(const std::string& location, int statusCode = 302);
};

using TestHandler = std::function<void(const TestRequest&, TestResponse&)>;

// One scripted behaviour for one request to a route.
struct TestFault {
    enum class Kind {
        pass,               // run the route as usual
        status,             // answer with this status and body; the route does not run
        drop,               // close the connection without any answer; the route does not run
        dropAfterHandling,  // run the route (its effects stay), then close without answering
        redirect,           // answer with a redirect; the route does not run
        hold,               // wait at the gate until the test releases it, then run the route
    };
    Kind kind = Kind::pass;
    int status = 0;
    std::string body;
    std::string location;
    std::shared_ptr<TestGate> gate;

    static TestFault pass() { return {}; }
    static TestFault answer(int statusCode, std::string body = {});
    static TestFault unauthorized() { return answer(401, R"({"detail":"authentication required"})"); }
    static TestFault drop() { return of(Kind::drop); }
    static TestFault dropAfterHandling() { return of(Kind::dropAfterHandling); }
    static TestFault redirect(std::string location, int statusCode = 302);
    static TestFault redirectToLogin() { return redirect("/login"); }
    static TestFault hold(std::shared_ptr<TestGate> gate);
    static TestFault of(Kind kind) {
        TestFault fault;
        fault.kind = kind;
        return fault;
    }
};

// An HTTPS server in the test process on 127.0.0.1 with a random port and a certificate made at
// test time for the origin host and the media host. Clients reach it through
// sessionConfiguration(), which trusts the test CA and resolves both hosts to 127.0.0.1.
// Routes are registered by method and path pattern (a regular expression matched against the
// whole encoded path); every request is logged; faults are scripted per route.
class HttpsTestServer {
public:
    static constexpr std::string_view originHost = "share.kestrune.test";
    static constexpr std::string_view mediaHost = "media.kestrune.test";

    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Releases every gate and stops; idempotent.
    void stop();

    int port() const { return port_; }
    // https://share.kestrune.test:<port>
    Url origin() const;
    // https://media.kestrune.test:<port>
    Url mediaOrigin() const;
    // A path (and query) on the origin.
    Url url(std::string_view pathAndQuery) const;
    const std::string& caCertificatePem() const;
    // The CA written to a file in the server's own temporary folder.
    std::filesystem::path caCertificateFile() const;
    // Trusts the test CA, maps both hosts to 127.0.0.1, no proxies, short time-outs.
    HttpSessionConfiguration sessionConfiguration() const;

    // Routes registered later win over earlier ones with an overlapping pattern. Method "*" matches any.
    void route(std::string method, std::string pathPattern, TestHandler handler);
    // A route that answers only requests addressed to `host`.
    void routeOn(std::string host, std::string method, std::string pathPattern, TestHandler handler);

    // Requests matching method and pattern take the steps in order, one per request; after the
    // last step the route behaves normally again, unless `repeatLast` keeps the last step.
    void script(std::string method, std::string pathPattern, std::vector<TestFault> steps, bool repeatLast = false);
    void clearScripts();
    // A gate that stop() releases, for handlers that hold their answer.
    std::shared_ptr<TestGate> makeGate();

    std::vector<TestRequest> requests() const;
    std::vector<TestRequest> requestsTo(std::string_view method, std::string_view path) const;
    void clearLog();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace kestrune::testing
