#include "support/HttpsTestServer.hpp"

#include "support/HangGuard.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace kestrune::testing {

namespace {

std::string lowerAscii(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool methodMatches(const std::string& pattern, const std::string& method) {
    return pattern == "*" || pattern == method;
}

// Closes the TCP connection under the request without an answer; the client sees the
// connection go away.
void dropConnection(const httplib::Request& request) {
    if (request.ssl != nullptr) {
        const int fd = SSL_get_fd(request.ssl);
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace

std::optional<std::string> TestRequest::param(std::string_view name) const {
    const auto found = params.find(std::string(name));
    if (found == params.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> TestRequest::cookie(std::string_view name) const {
    for (const auto& header : headers.values("Cookie")) {
        std::string_view rest = header;
        while (!rest.empty()) {
            const auto semicolon = rest.find(';');
            std::string_view pair = rest.substr(0, semicolon);
            rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            const auto eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
        }
    }
    return std::nullopt;
}

void TestResponse::setJson(const nlohmann::json& value, int statusCode) {
    status = statusCode;
    headers.set("Content-Type", "application/json");
    body = value.dump();
}

void TestResponse::setText(std::string text, std::string contentType, int statusCode) {
    status = statusCode;
    headers.set("Content-Type", std::move(contentType));
    body = std::move(text);
}

void TestResponse::redirect(const std::string& location, int statusCode) {
    status = statusCode;
    headers.set("Location", location);
}

TestFault TestFault::answer(int statusCode, std::string body) {
    TestFault fault = of(Kind::status);
    fault.status = statusCode;
    fault.body = std::move(body);
    return fault;
}

TestFault TestFault::redirect(std::string location, int statusCode) {
    TestFault fault = of(Kind::redirect);
    fault.status = statusCode;
    fault.location = std::move(location);
    return fault;
}

TestFault TestFault::hold(std::shared_ptr<TestGate> gate) {
    TestFault fault = of(Kind::hold);
    fault.gate = std::move(gate);
    return fault;
}

class HttpsTestServer::Impl {
public:
    struct Route {
        std::optional<std::string> host;
        std::string method;
        std::regex pattern;
        TestHandler handler;
    };
    struct Script {
        std::string method;
        std::regex pattern;
        std::vector<TestFault> steps;
        std::size_t next = 0;
        bool repeatLast = false;
    };

    Impl()
        : authority({std::string(originHost), std::string(mediaHost)}),
          server(authority.serverCertificate(), authority.serverKey()) {}

    void dispatch(const httplib::Request& raw, httplib::Response& out);

    TestCertificateAuthority authority;
    httplib::SSLServer server;
    TemporaryDirectory folder;
    std::thread thread;
    bool stopped = false;

    mutable std::mutex mutex;
    std::vector<Route> routes;
    std::vector<Script> scripts;
    std::vector<TestRequest> log;
    std::vector<std::weak_ptr<TestGate>> gates;
};

void HttpsTestServer::Impl::dispatch(const httplib::Request& raw, httplib::Response& out) {
    // Routes answer Range requests themselves; the library must not cut their answer again.
    const_cast<httplib::Request&>(raw).ranges.clear();
    TestRequest request;
    request.method = raw.method;
    const auto questionMark = raw.target.find('?');
    request.path = raw.target.substr(0, questionMark);
    request.query = questionMark == std::string::npos ? std::string() : raw.target.substr(questionMark + 1);
    request.params.insert(raw.params.begin(), raw.params.end());
    for (const auto& [name, value] : raw.headers) {
        try {
            request.headers.add(name, value);
        } catch (const std::invalid_argument&) {
        }
    }
    request.body = raw.body;
    const std::string host = raw.get_header_value("Host");
    request.host = lowerAscii(host.substr(0, host.rfind(':') == std::string::npos || host.back() == ']'
                                                 ? host.size()
                                                 : host.rfind(':')));

    TestFault step;
    TestHandler handler;
    {
        std::lock_guard lock(mutex);
        log.push_back(request);
        for (auto& script : scripts) {
            if (!methodMatches(script.method, request.method) || !std::regex_match(request.path, script.pattern)) {
                continue;
            }
            if (script.next < script.steps.size()) {
                step = script.steps[script.next++];
                break;
            }
            if (script.repeatLast && !script.steps.empty()) {
                step = script.steps.back();
                break;
            }
        }
        for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
            std::smatch match;
            if (methodMatches(route->method, request.method) && (!route->host || *route->host == request.host) &&
                std::regex_match(request.path, match, route->pattern)) {
                for (std::size_t i = 1; i < match.size(); ++i) request.captures.push_back(percentDecode(match[i].str()));
                handler = route->handler;
                break;
            }
        }
    }

    TestResponse response;
    switch (step.kind) {
        case TestFault::Kind::status:
            response.status = step.status;
            response.body = step.body;
            if (!step.body.empty()) {
                response.headers.set("Content-Type",
                                     step.body.front() == '{' ? "application/json" : "text/plain");
            }
            handler = nullptr;
            break;
        case TestFault::Kind::drop:
            dropConnection(raw);
            out.status = 500;
            return;
        case TestFault::Kind::redirect:
            response.redirect(step.location, step.status);
            handler = nullptr;
            break;
        case TestFault::Kind::hold:
            if (!step.gate->pass()) {
                dropConnection(raw);
                out.status = 500;
                return;
            }
            break;
        case TestFault::Kind::pass:
        case TestFault::Kind::dropAfterHandling:
            break;
    }
    if (step.kind != TestFault::Kind::status && step.kind != TestFault::Kind::redirect) {
        if (handler) {
            handler(request, response);
        } else {
            response.setJson({{"detail", "not found"}}, 404);
        }
    }
    if (step.kind == TestFault::Kind::dropAfterHandling) {
        dropConnection(raw);
        out.status = 500;
        return;
    }

    out.status = response.status;
    std::string contentType = "application/octet-stream";
    for (const auto& [name, value] : response.headers.fields()) {
        if (HttpHeaders::namesEqual(name, "Content-Type")) {
            contentType = value;
        } else if (!HttpHeaders::namesEqual(name, "Content-Length")) {
            out.headers.emplace(name, value);
        }
    }
    if (!response.chunked) return out.set_content(response.body, contentType);
    out.set_chunked_content_provider(contentType, [body = std::move(response.body)](std::size_t offset,
                                                                                    httplib::DataSink& sink) {
        const std::size_t piece = std::min<std::size_t>(body.size() - offset, 64 * 1024);
        if (piece > 0 && !sink.write(body.data() + offset, piece)) return false;
        if (offset + piece == body.size()) sink.done();
        return true;
    });
}

HttpsTestServer::HttpsTestServer() : impl_(std::make_unique<Impl>()) {
    // A client that goes away mid-answer must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    auto& server = impl_->server;
    if (!server.is_valid()) throw std::runtime_error("test server: TLS setup failed");
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    const auto handler = [impl = impl_.get()](const httplib::Request& request, httplib::Response& response) {
        impl->dispatch(request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    int listening = -1;
    server.set_socket_options([&listening](int fd) {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = fd;
    });
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind to 127.0.0.1");
    // The library listens with a backlog of 5; tests open many connections at once.
    ::listen(listening, 256);
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so a server stopped at once would never end.
    while (!server.is_running()) std::this_thread::yield();
}

HttpsTestServer::~HttpsTestServer() { stop(); }

void HttpsTestServer::stop() {
    std::vector<std::shared_ptr<TestGate>> gates;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return;
        impl_->stopped = true;
        for (auto& weak : impl_->gates) {
            if (auto gate = weak.lock()) gates.push_back(std::move(gate));
        }
    }
    for (auto& gate : gates) gate->close();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

Url HttpsTestServer::origin() const {
    return Url::parse("https://" + std::string(originHost) + ":" + std::to_string(port_));
}

Url HttpsTestServer::mediaOrigin() const {
    return Url::parse("https://" + std::string(mediaHost) + ":" + std::to_string(port_));
}

Url HttpsTestServer::url(std::string_view pathAndQuery) const { return origin().resolve(pathAndQuery); }

const std::string& HttpsTestServer::caCertificatePem() const { return impl_->authority.caCertificatePem(); }

std::filesystem::path HttpsTestServer::caCertificateFile() const {
    const auto path = impl_->folder / "test-ca.pem";
    if (!std::filesystem::exists(path)) writeFile(path, caCertificatePem());
    return path;
}

HttpSessionConfiguration HttpsTestServer::sessionConfiguration() const {
    HttpSessionConfiguration configuration;
    configuration.caCertificatesPem = caCertificatePem();
    const std::string port = std::to_string(port_);
    configuration.resolve = {std::string(originHost) + ":" + port + ":127.0.0.1",
                             std::string(mediaHost) + ":" + port + ":127.0.0.1"};
    configuration.useEnvironmentProxy = false;
    configuration.requestTimeout = kHangGuard;
    configuration.resourceTimeout = std::chrono::minutes(2);
    return configuration;
}

void HttpsTestServer::route(std::string method, std::string pathPattern, TestHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back({std::nullopt, std::move(method), std::regex(pathPattern), std::move(handler)});
}

void HttpsTestServer::routeOn(std::string host, std::string method, std::string pathPattern, TestHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back({lowerAscii(std::move(host)), std::move(method), std::regex(pathPattern), std::move(handler)});
}

void HttpsTestServer::script(std::string method, std::string pathPattern, std::vector<TestFault> steps,
                             bool repeatLast) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& step : steps) {
        if (step.gate) impl_->gates.push_back(step.gate);
    }
    impl_->scripts.push_back({std::move(method), std::regex(pathPattern), std::move(steps), 0, repeatLast});
}

void HttpsTestServer::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

std::shared_ptr<TestGate> HttpsTestServer::makeGate() {
    auto gate = std::make_shared<TestGate>();
    std::lock_guard lock(impl_->mutex);
    impl_->gates.push_back(gate);
    return gate;
}

std::vector<TestRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<TestRequest> HttpsTestServer::requestsTo(std::string_view method, std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<TestRequest> found;
    std::copy_if(impl_->log.begin(), impl_->log.end(), std::back_inserter(found),
                 [&](const TestRequest& request) { return request.method == method && request.path == path; });
    return found;
}

void HttpsTestServer::clearLog() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

}  // namespace kestrune::testing
