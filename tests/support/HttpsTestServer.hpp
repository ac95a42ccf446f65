#pragma once

#include "platform/net/HttpHeaders.hpp"
#include "platform/net/HttpSession.hpp"
#include "platform/net/Url.hpp"
#include "support/TestGate.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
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
    // The body an ordinary route receives whole. In the log, and for streaming routes, only its
    // first HttpsTestServer::loggedBodyBytes bytes are kept; bodyLength and bodySha256 describe
    // all of it.
    std::string body;
    std::uint64_t bodyLength = 0;
    // Lower-case hex SHA-256 of every body byte received.
    std::string bodySha256;
    // False when the connection ended (or a script dropped it) before the whole body arrived.
    bool bodyComplete = true;
    // The Host header's name, lower-case, without the port: tells the origin from the media host.
    std::string host;
    // The route pattern's groups, percent-decoded.
    std::vector<std::string> captures;

    std::optional<std::string> param(std::string_view name) const;
    // A cookie of the request's Cookie header(s).
    std::optional<std::string> cookie(std::string_view name) const;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// Where a streamed answer's bytes go.
class TestBodyWriter {
public:
    virtual ~TestBodyWriter() = default;
    // False once the client is gone or the server is stopping; the producer should then return
    // TestBodyStep::drop.
    virtual bool write(std::string_view bytes) = 0;
};

enum class TestBodyStep {
    more,  // call again (with the new offset)
    end,   // the body is complete; with a declared length short of it, the connection closes
    drop,  // close the connection now, without a chunked terminator
};

// Produces an answer's body piece by piece: called again and again with the number of bytes
// written so far until it returns end or drop. It may write fewer or more bytes than a declared
// Content-Length: fewer then end/drop gives a truncated body (the length stays as declared),
// more runs past it, and a producer that never ends keeps the answer open until the client goes
// or the server stops. A producer that returns `more` should write something. Producers write
// the bytes that belong at `offset` (whatever was asked before), so the fault shapes below can
// cut a piece short and ask again from the cut. A partial answer (206) is a fileRange of the
// wanted range with the Content-Range header the route sets.
using TestBodyProducer = std::function<TestBodyStep(std::uint64_t offset, TestBodyWriter& out)>;

// A streamed answer body: never held whole in memory. Build one with the factories, then shape
// its faults with the members that return a changed copy.
struct TestBodyStream {
    // Sent as Content-Length; without it the body goes with chunked transfer coding.
    std::optional<std::uint64_t> declaredLength;
    TestBodyProducer produce;

    // `length` bytes of `file` from `offset`, read in pieces when sent (Content-Length declared).
    static TestBodyStream fileRange(std::filesystem::path file, std::uint64_t offset, std::uint64_t length);
    // The bytes `generate(offset, size)` returns for each piece, `length` in all (declared).
    static TestBodyStream generated(std::uint64_t length,
                                    std::function<std::string(std::uint64_t offset, std::size_t size)> generate);
    static TestBodyStream bytes(std::string data);

    // Sent with chunked coding instead of a Content-Length.
    TestBodyStream chunked() const;
    // Sends the first `bytes` bytes, then closes the connection (the declared length unchanged).
    TestBodyStream droppedAfter(std::uint64_t bytes) const;
    // Sends the first `bytes` bytes, waits at `gate`, then goes on (drops when the gate closes).
    TestBodyStream pausedAt(std::uint64_t bytes, std::shared_ptr<TestGate> gate) const;
    // After the whole body, sends `extra` too (more bytes than the declared length), then closes
    // the connection.
    TestBodyStream followedBy(std::string extra) const;
    // After the whole body, keeps sending filler until the client goes or the server stops.
    TestBodyStream endless() const;
    // Sends the body in pieces of at most `pieceBytes`, calling `beforePiece` before each: a slow
    // server, when the test moves its clock there instead of waiting.
    TestBodyStream paced(std::size_t pieceBytes, std::function<void()> beforePiece) const;
};

struct TestResponse {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    // Sent with chunked transfer coding, without a Content-Length, so the client learns the
    // body's size only as it arrives.
    bool chunked = false;
    // When set, the body comes from here instead of `body` (and `chunked` is not looked at).
    std::optional<TestBodyStream> stream;

    void setJson(const nlohmann::json& value, int statusCode = 200);
    void setText(std::string text, std::string contentType = "text/plain", int statusCode = 200);
    void setCookie(const std::string& setCookieLine) { headers.add("Set-Cookie", setCookieLine); }
    void redirect(const std::string& location, int statusCode = 302);
};

using TestHandler = std::function<void(const TestRequest&, TestResponse&)>;

// The body of a request to a streaming route, read from the connection as it arrives.
class TestRequestBody {
public:
    virtual ~TestRequestBody() = default;
    // Hands the body to `receiver` piece by piece (never all at once); the receiver returns false
    // to stop. True when the whole body arrived and every piece was taken; false when the
    // connection ended early, a script dropped it in the middle, or the receiver stopped. Read at
    // most once; a body the route leaves unread is read and discarded after it answers.
    virtual bool read(const std::function<bool(std::string_view piece)>& receiver) = 0;
    // The Content-Length the client declared, if any.
    virtual std::optional<std::uint64_t> declaredLength() const = 0;
};

// A route whose request body is streamed: `request.body` is empty when it runs, and the log
// gets the body's length, digest and prefix once it has been read.
using TestStreamingHandler = std::function<void(const TestRequest&, TestRequestBody&, TestResponse&)>;

// One scripted behaviour for one request to a route.
struct TestFault {
    enum class Kind {
        pass,               // run the route as usual
        status,             // answer with this status and body; the route does not run
        drop,               // close the connection without any answer; the route does not run
        dropAfterHandling,  // run the route (its effects stay), then close without answering
        redirect,           // answer with a redirect; the route does not run
        hold,               // wait at the gate until the test releases it, then run the route
        dropInBody,         // close the connection once `bytes` body bytes have arrived; a
                            // streaming route runs and sees its read fail, another does not run
    };
    Kind kind = Kind::pass;
    int status = 0;
    std::string body;
    std::string location;
    std::shared_ptr<TestGate> gate;
    std::uint64_t bytes = 0;

    static TestFault pass() { return {}; }
    static TestFault answer(int statusCode, std::string body = {});
    static TestFault unauthorized() { return answer(401, R"({"detail":"authentication required"})"); }
    static TestFault drop() { return of(Kind::drop); }
    static TestFault dropAfterHandling() { return of(Kind::dropAfterHandling); }
    static TestFault redirect(std::string location, int statusCode = 302);
    static TestFault redirectToLogin() { return redirect("/login"); }
    static TestFault hold(std::shared_ptr<TestGate> gate);
    static TestFault dropInBody(std::uint64_t afterBytes);
    static TestFault of(Kind kind) {
        TestFault fault;
        fault.kind = kind;
        return fault;
    }
};

// An HTTPS server in the test process on 127.0.0.1 with a random port and a certificate made at
// test time for the origin host, the media host and a third, unrelated host. Clients reach it
// through sessionConfiguration(), which trusts the test CA and resolves the three hosts to
// 127.0.0.1. Routes are registered by method and path pattern (a regular expression matched
// against the whole encoded path); every request is logged (bodies by length, digest and prefix);
// faults are scripted per route. Request bodies of streaming routes and streamed answers never sit
// whole in memory.
class RouteMount;
struct RouteOwner;

class HttpsTestServer {
public:
    static constexpr std::string_view originHost = "share.kestrune.test";
    static constexpr std::string_view mediaHost = "media.kestrune.test";
    // Neither the origin nor the media host: the place a refused redirect points to, so a test can
    // show that nothing was asked of it.
    static constexpr std::string_view elsewhereHost = "elsewhere.kestrune.test";
    // How much of each body the request log keeps.
    static constexpr std::size_t loggedBodyBytes = 64 * 1024;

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
    // https://elsewhere.kestrune.test:<port>
    Url elsewhereOrigin() const;
    // A path (and query) on the origin.
    Url url(std::string_view pathAndQuery) const;
    const std::string& caCertificatePem() const;
    // The CA written to a file in the server's own temporary folder.
    std::filesystem::path caCertificateFile() const;
    // The server's own temporary folder, removed with the server: a place for what routes keep on disk.
    const std::filesystem::path& temporaryFolder() const;
    // Trusts the test CA, maps the three hosts to 127.0.0.1, no proxies, short time-outs.
    HttpSessionConfiguration sessionConfiguration() const;

    // Routes registered later win over earlier ones with an overlapping pattern. Method "*" matches any.
    void route(std::string method, std::string pathPattern, TestHandler handler);
    // A route that answers only requests addressed to `host`.
    void routeOn(std::string host, std::string method, std::string pathPattern, TestHandler handler);
    // A route that reads the request body itself, as a stream (see TestRequestBody).
    void routeStreaming(std::string method, std::string pathPattern, TestStreamingHandler handler);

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
    friend class RouteMount;

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// The routes one holder registers, taken off the server again when the holder goes. Handlers
// capture their holder, and the server and its workers outlive it: without this, a request still
// in flight when a fixture tears down runs on a destroyed holder.
//
// Make it the holder's last member, so that it goes first, while everything its handlers touch is
// still there, and register the holder's routes while registering() lives.
class RouteMount {
public:
    explicit RouteMount(HttpsTestServer& server);
    ~RouteMount();
    RouteMount(const RouteMount&) = delete;
    RouteMount& operator=(const RouteMount&) = delete;

    // Routes registered on the server, from this thread, while the returned value lives belong
    // to this mount.
    class Registering {
    public:
        ~Registering();
        Registering(const Registering&) = delete;
        Registering& operator=(const Registering&) = delete;

    private:
        friend class RouteMount;
        explicit Registering(HttpsTestServer::Impl& server);
        HttpsTestServer::Impl& server_;
    };
    [[nodiscard]] Registering registering();

    // Takes the routes off the server, so that no request reaches them any more, and waits for
    // the handlers and streamed answers of theirs still running. A handler held at a gate is let
    // go: every gate of the process closes, since the test that held it is over. Idempotent.
    void unmount();

private:
    HttpsTestServer& server_;
    std::shared_ptr<RouteOwner> owner_;
};

}  // namespace kestrune::testing
