#include "support/HttpsTestServer.hpp"

#include "platform/crypto/Sha256.hpp"
#include "support/HangGuard.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <httplib.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <system_error>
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
void dropConnection(const SSL* ssl) {
    if (ssl != nullptr) {
        const int fd = SSL_get_fd(ssl);
        // shutdown ends the traffic but leaves the descriptor open, since the library still owns
        // it and closes it itself.
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
}

void dropConnection(const httplib::Request& request) { dropConnection(request.ssl); }

// substr cuts at the end of the text, so a text shorter than the prefix compares unequal and needs
// no length check.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The most that fileRange and generated produce in one call, and the size of the filler blocks in
// endless.
constexpr std::size_t kStreamPiece = 64 * 1024;

// Reads a request body from the connection once, keeping for the log its length, digest and
// first bytes, and closing the connection at a scripted byte count.
class ConnectionBody final : public TestRequestBody {
public:
    // `reader` is null for a request that came without a body, and `declared` is empty when no
    // usable Content-Length was sent.
    ConnectionBody(const httplib::ContentReader* reader, std::optional<std::uint64_t> declared,
                   std::optional<std::uint64_t> dropAfter)
        : reader_(reader), declared_(declared), dropAfter_(dropAfter) {}

    // Works once, because the bytes are gone from the connection afterwards; a second call returns
    // false. True means that the body arrived whole and the receiver took all of it.
    bool read(const std::function<bool(std::string_view)>& receiver) override {
        if (used_) return false;
        used_ = true;
        // Without a reader there is nothing to wait for: the receiver is not called, and the empty
        // body counts as complete.
        if (reader_ == nullptr) {
            finish(true);
            return true;
        }
        bool taking = true;
        const bool arrived = (*reader_)([&](const char* data, std::size_t size) {
            std::string_view piece(data, size);
            bool cut = false;
            // With a limit of 100 and 90 bytes already counted, a piece of 30 is cut to 10 and
            // reading ends. A body that reaches the limit exactly is dropped too; one that ends
            // before it is not.
            if (dropAfter_ && length_ + piece.size() >= *dropAfter_) {
                piece = piece.substr(0, static_cast<std::size_t>(*dropAfter_ - length_));
                cut = true;
            }
            record(piece);
            // After a refusal the receiver is not called again, but later pieces are still
            // recorded, so the length and digest cover the whole body.
            if (taking && !piece.empty() && !receiver(piece)) taking = false;
            if (cut) {
                // The connection closes once the route has finished, so a client that sees it
                // close finds the server's state already settled.
                dropped_ = true;
                return false;
            }
            // A receiver that stops still lets the rest arrive, so the connection stays usable.
            return true;
        });
        // A chunked body has no declared length, so its arrival is enough; otherwise the count
        // must match the declaration exactly.
        const bool complete = arrived && !dropped_ && (!declared_ || length_ == *declared_);
        finish(complete);
        return complete && taking;
    }

    std::optional<std::uint64_t> declaredLength() const override { return declared_; }

    // Reads what the route left unread.
    void drain() {
        // Goes through read(), so bytes the route ignored still enter the length, digest and
        // prefix, and onFinished still fires. Does nothing once the route has called read()
        // itself.
        if (!used_) read([](std::string_view) { return true; });
    }
    bool dropped() const { return dropped_; }
    bool complete() const { return complete_; }
    // Copies just the stored prefix as the body, while the length and digest cover all the bytes
    // received up to the end or the cut.
    void fill(TestRequest& request) const {
        request.body = prefix_;
        request.bodyLength = length_;
        request.bodySha256 = digest_;
        request.bodyComplete = complete_;
    }
    // Called at the end of read(), when the digest is ready; dispatch uses it to complete the log
    // entry of a streamed request.
    std::function<void(const ConnectionBody&)> onFinished;

private:
    void record(std::string_view piece) {
        hash_.update(piece.data(), piece.size());
        length_ += piece.size();
        // The piece that crosses the limit is trimmed, so the prefix holds at most loggedBodyBytes
        // however large the body is.
        if (prefix_.size() < HttpsTestServer::loggedBodyBytes) {
            prefix_.append(piece.substr(0, HttpsTestServer::loggedBodyBytes - prefix_.size()));
        }
    }
    void finish(bool complete) {
        // Both fields are set before onFinished runs, because the callback copies them through
        // fill(). The used_ flag in read() keeps the hash from being finished twice.
        complete_ = complete;
        digest_ = hexLower(hash_.finish());
        if (onFinished) onFinished(*this);
    }

    const httplib::ContentReader* reader_;
    std::optional<std::uint64_t> declared_;
    std::optional<std::uint64_t> dropAfter_;
    bool used_ = false;
    bool dropped_ = false;
    bool complete_ = false;
    Sha256 hash_;
    std::uint64_t length_ = 0;
    std::string prefix_;
    std::string digest_;
};

// Sends a streamed answer's bytes through the library's sink.
class SinkWriter final : public TestBodyWriter {
public:
    SinkWriter(httplib::DataSink& sink, const std::atomic<bool>& stopping) : sink_(sink), stopping_(stopping) {}
    bool write(std::string_view bytes) override {
        // A failure sticks: after one refused write, or once the server is stopping, later writes
        // fail as well. runProducer relies on this to turn the answer into a drop.
        if (!ok_ || stopping_.load()) return ok_ = false;
        if (bytes.empty()) return true;
        if (!sink_.is_writable() || !sink_.write(bytes.data(), bytes.size())) return ok_ = false;
        // Counts just the bytes the sink took, since runProducer derives the producer's next
        // offset from this number.
        written_ += bytes.size();
        return true;
    }
    bool ok() const { return ok_; }
    std::uint64_t written() const { return written_; }

private:
    httplib::DataSink& sink_;
    const std::atomic<bool>& stopping_;
    bool ok_ = true;
    std::uint64_t written_ = 0;
};

// Passes on at most `limit` bytes; the producer behind it is asked again from where it was cut.
class LimitWriter final : public TestBodyWriter {
public:
    LimitWriter(TestBodyWriter& inner, std::uint64_t limit) : inner_(inner), remaining_(limit) {}
    bool write(std::string_view bytes) override {
        if (cut_) return false;
        // With 10 bytes left, a write of 15 passes on the first 10 and returns false, which tells
        // the producer to stop. A write of exactly 10 passes whole and returns true.
        if (bytes.size() > remaining_) {
            cut_ = true;
            bytes = bytes.substr(0, static_cast<std::size_t>(remaining_));
        }
        remaining_ -= bytes.size();
        if (!inner_.write(bytes)) return false;
        return !cut_;
    }
    // Also true when the bytes ended exactly on the limit without a refusal, so a caller acts at
    // that offset whichever way the producer reached it.
    bool cut() const { return cut_ || remaining_ == 0; }

private:
    TestBodyWriter& inner_;
    std::uint64_t remaining_;
    bool cut_ = false;
};

// Asks the producer again from the offset reached until it answers something other than `more`. A
// failed writer overrides even `end`, so an answer the client did not fully take counts as
// dropped.
TestBodyStep runProducer(const TestBodyProducer& produce, std::uint64_t start, SinkWriter& writer) {
    for (;;) {
        const TestBodyStep step = produce(start + writer.written(), writer);
        if (step != TestBodyStep::more) return writer.ok() ? step : TestBodyStep::drop;
        if (!writer.ok()) return TestBodyStep::drop;
    }
}

// A file opened once for every answer that streams a range of it.
struct OpenFile {
    // Throws when the open fails, so an object that exists holds a valid descriptor for its
    // destructor to close.
    explicit OpenFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "test server: cannot open " + path.string());
    }
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

}  // namespace

std::optional<std::string> TestRequest::param(std::string_view name) const {
    const auto found = params.find(std::string(name));
    if (found == params.end()) return std::nullopt;
    return found->second;
}

// Splits at semicolons and then at the first equals sign, so in "a=1; b=x=y" the value of b is
// "x=y". The first match wins across several Cookie headers, a pair without an equals sign is
// skipped, and an empty value comes back as an empty string, not as nothing.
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

// The count reaches ConnectionBody as its cut, so it is measured in bytes of the request's body,
// not of the answer's.
TestFault TestFault::dropInBody(std::uint64_t afterBytes) {
    TestFault fault = of(Kind::dropInBody);
    fault.bytes = afterBytes;
    return fault;
}

TestBodyStream TestBodyStream::fileRange(std::filesystem::path file, std::uint64_t offset, std::uint64_t length) {
    // Opened when the stream is made, so a missing file throws there and not halfway through an
    // answer. The producer and its copies share the descriptor and keep it open.
    auto open = std::make_shared<OpenFile>(file);
    TestBodyStream stream;
    stream.declaredLength = length;
    stream.produce = [open, offset, length](std::uint64_t at, TestBodyWriter& out) {
        if (at >= length) return TestBodyStep::end;
        // `at` counts from the start of the range, not of the file. A range of 100000 bytes is
        // read as 65536 at 0 and then 34464 at 65536.
        std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(kStreamPiece, length - at)), '\0');
        // pread takes its own position and leaves the descriptor's alone, so answers running at
        // the same time can share one open file.
        const ssize_t got = ::pread(open->fd, piece.data(), piece.size(), static_cast<off_t>(offset + at));
        // A file shorter than the range it was to send ends the answer where the bytes end.
        if (got <= 0) return TestBodyStep::drop;
        piece.resize(static_cast<std::size_t>(got));
        return out.write(piece) ? TestBodyStep::more : TestBodyStep::drop;
    };
    return stream;
}

TestBodyStream TestBodyStream::generated(std::uint64_t length,
                                         std::function<std::string(std::uint64_t, std::size_t)> generate) {
    TestBodyStream stream;
    stream.declaredLength = length;
    stream.produce = [generate = std::move(generate), length](std::uint64_t at, TestBodyWriter& out) {
        if (at >= length) return TestBodyStep::end;
        const std::string piece =
            generate(at, static_cast<std::size_t>(std::min<std::uint64_t>(kStreamPiece, length - at)));
        // An empty piece before the end would make runProducer ask for the same offset without
        // end, so it drops the connection instead.
        if (piece.empty()) return TestBodyStep::drop;
        return out.write(piece) ? TestBodyStep::more : TestBodyStep::drop;
    };
    return stream;
}

TestBodyStream TestBodyStream::bytes(std::string data) {
    // Held through a shared pointer, so copying the stream or wrapping its producer does not copy
    // the data.
    auto shared = std::make_shared<const std::string>(std::move(data));
    return generated(shared->size(), [shared](std::uint64_t at, std::size_t size) {
        return shared->substr(static_cast<std::size_t>(at), size);
    });
}

TestBodyStream TestBodyStream::chunked() const {
    TestBodyStream copy = *this;
    // Without a declared length, Impl::answer sends the same bytes in chunked encoding.
    copy.declaredLength.reset();
    return copy;
}

// The limit counts from the start of the body. With a limit of 100 the first call passes 100 bytes
// on and reports a drop; a body that ends sooner keeps its own ending.
TestBodyStream TestBodyStream::droppedAfter(std::uint64_t bytes) const {
    TestBodyStream copy = *this;
    copy.produce = [inner = produce, bytes](std::uint64_t at, TestBodyWriter& out) {
        if (at >= bytes) return TestBodyStep::drop;
        LimitWriter limited(out, bytes - at);
        const TestBodyStep step = inner(at, limited);
        return limited.cut() ? TestBodyStep::drop : step;
    };
    return copy;
}

TestBodyStream TestBodyStream::pausedAt(std::uint64_t bytes, std::shared_ptr<TestGate> gate) const {
    TestBodyStream copy = *this;
    copy.produce = [inner = produce, bytes, gate](std::uint64_t at, TestBodyWriter& out) {
        // Producers are asked by offset, so the one call that starts at `bytes` is where it waits.
        if (at == bytes && !gate->pass()) return TestBodyStep::drop;
        if (at >= bytes) return inner(at, out);
        // Stops the inner producer at the pause. With a pause at 1000, the call at 0 sends 1000
        // bytes in one or more calls, the call at 1000 waits at the gate, and later calls go
        // straight to the inner producer.
        LimitWriter limited(out, bytes - at);
        const TestBodyStep step = inner(at, limited);
        // A producer that stops because the cut refused its bytes is asked again from the cut.
        return limited.cut() ? TestBodyStep::more : step;
    };
    return copy;
}

// The declared length is copied unchanged, so when there is one the extra bytes go out beyond what
// the header announced.
TestBodyStream TestBodyStream::followedBy(std::string extra) const {
    TestBodyStream copy = *this;
    copy.produce = [inner = produce, extra = std::move(extra)](std::uint64_t at, TestBodyWriter& out) {
        const TestBodyStep step = inner(at, out);
        if (step != TestBodyStep::end) return step;
        out.write(extra);
        // The surplus would otherwise be read as the start of the next answer on this connection.
        return TestBodyStep::drop;
    };
    return copy;
}

TestBodyStream TestBodyStream::endless() const {
    TestBodyStream copy = *this;
    copy.produce = [inner = produce](std::uint64_t at, TestBodyWriter& out) {
        const TestBodyStep step = inner(at, out);
        if (step != TestBodyStep::end) return step;
        const std::string filler(kStreamPiece, 'z');
        // Ends when a write is refused: the client has gone, the server is stopping, or a limit
        // wrapped around this stream was reached.
        while (out.write(filler)) {
        }
        return TestBodyStep::drop;
    };
    return copy;
}

// Each call to the producer sends at most pieceBytes, and beforePiece runs ahead of each one,
// including the call that finds the end. A generated body of 10 bytes in pieces of 4 is asked at
// 0, 4, 8 and 10, so beforePiece runs four times.
TestBodyStream TestBodyStream::paced(std::size_t pieceBytes, std::function<void()> beforePiece) const {
    TestBodyStream copy = *this;
    copy.produce = [inner = produce, pieceBytes, beforePiece = std::move(beforePiece)](std::uint64_t at,
                                                                                       TestBodyWriter& out) {
        beforePiece();
        LimitWriter limited(out, pieceBytes);
        const TestBodyStep step = inner(at, limited);
        // A producer stopped by the end of the piece is asked again from there.
        return limited.cut() ? TestBodyStep::more : step;
    };
    return copy;
}

TestFault TestFault::hold(std::shared_ptr<TestGate> gate) {
    TestFault fault = of(Kind::hold);
    // script() notes the gate of each step it is given, so stop() can release a request that still
    // waits here.
    fault.gate = std::move(gate);
    return fault;
}

// Counts the handlers of one mount's routes while they run; a closed owner lets none start.
struct RouteOwner {
    // Keeps one running handler (or its streamed answer) counted for as long as it lives.
    class Entry {
    public:
        // Takes over a count that enter() has already added, so entries must be made there and
        // nowhere else.
        explicit Entry(std::shared_ptr<RouteOwner> owner) : owner_(std::move(owner)) {}
        ~Entry() {
            // The lock is a local and is released before owner_ is destroyed, so the mutex still
            // exists when it is unlocked, even if this entry held the last reference.
            std::lock_guard lock(owner_->mutex);
            --owner_->inFlight;
            owner_->idle.notify_all();
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        std::shared_ptr<RouteOwner> owner_;
    };

    // Checks `closed` and counts under one lock, so unmount() either sees this handler in inFlight
    // or has already refused it. Null means refused.
    static std::shared_ptr<Entry> enter(const std::shared_ptr<RouteOwner>& owner) {
        std::lock_guard lock(owner->mutex);
        if (owner->closed) return nullptr;
        ++owner->inFlight;
        return std::make_shared<Entry>(owner);
    }

    std::mutex mutex;
    std::condition_variable idle;
    std::size_t inFlight = 0;
    bool closed = false;
};

class HttpsTestServer::Impl {
public:
    // The registration methods set either `handler` or `streaming`, not both. No host means that
    // the route answers on any host; a null owner means that it was not registered through a
    // mount.
    struct Route {
        std::optional<std::string> host;
        std::string method;
        std::regex pattern;
        TestHandler handler;
        TestStreamingHandler streaming;
        std::shared_ptr<RouteOwner> owner;
    };
    // `next` indexes the step for the next matching request and stops at steps.size(), where the
    // script is used up unless repeatLast is set.
    struct Script {
        std::string method;
        std::regex pattern;
        std::vector<TestFault> steps;
        std::size_t next = 0;
        bool repeatLast = false;
    };

    // The server takes its certificate and key from the authority. Members are initialised in the
    // order of their declaration, so `authority` must stay declared above `server`.
    Impl()
        : authority({std::string(originHost), std::string(mediaHost), std::string(elsewhereHost)}),
          server(authority.serverCertificate(), authority.serverKey()) {}

    void dispatch(const httplib::Request& raw, httplib::Response& out, const httplib::ContentReader* reader);
    void answer(const httplib::Request& raw, httplib::Response& out, TestResponse response);
    std::size_t logLocked(const TestRequest& request);
    void updateLog(std::size_t sequence, const ConnectionBody& body);

    TestCertificateAuthority authority;
    httplib::SSLServer server;
    TemporaryDirectory folder;
    std::thread thread;
    bool stopped = false;
    // Atomic, because SinkWriter reads it during a streamed answer without taking the mutex;
    // `stopped` is read and written under it.
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    std::vector<Route> routes;
    std::vector<Script> scripts;
    std::vector<TestRequest> log;
    // The sequence number of each logged request, so a streamed body's entry can be completed.
    std::vector<std::size_t> logSequence;
    // Not reset by clearLog(), so a body that finishes after the log was cleared cannot match an
    // entry added later.
    std::size_t nextSequence = 0;
    // Weak, so the server does not keep a gate alive that its test has let go.
    std::vector<std::weak_ptr<TestGate>> gates;
    // The mount that routes registered now belong to, and the thread registering them.
    std::shared_ptr<RouteOwner> registeringOwner;
    std::thread::id registeringThread;

    void addRoute(Route route) {
        std::lock_guard lock(mutex);
        // The thread is compared so that a route another thread adds while a mount is registering
        // does not become part of that mount.
        if (registeringOwner && registeringThread == std::this_thread::get_id()) route.owner = registeringOwner;
        routes.push_back(std::move(route));
    }
};

// The caller must hold the mutex. The returned number identifies the entry even if others are
// added or the log is cleared.
std::size_t HttpsTestServer::Impl::logLocked(const TestRequest& request) {
    log.push_back(request);
    logSequence.push_back(nextSequence);
    return nextSequence++;
}

void HttpsTestServer::Impl::updateLog(std::size_t sequence, const ConnectionBody& body) {
    std::lock_guard lock(mutex);
    const auto found = std::find(logSequence.begin(), logSequence.end(), sequence);
    // The entry can be missing when clearLog() ran while the body was still arriving; the result
    // is then discarded.
    if (found != logSequence.end()) body.fill(log[static_cast<std::size_t>(found - logSequence.begin())]);
}

// Runs on the library's worker threads, several requests at a time. `reader` is null when the
// library gave no body reader; otherwise the body is still unread on entry.
void HttpsTestServer::Impl::dispatch(const httplib::Request& raw, httplib::Response& out,
                                     const httplib::ContentReader* reader) {
    // Routes answer Range requests themselves; the library must not cut their answer again.
    const_cast<httplib::Request&>(raw).ranges.clear();
    TestRequest request;
    request.method = raw.method;
    // The path is kept as it was sent, still percent-encoded, and without the query. Route and
    // script patterns match this form; captured groups are decoded later.
    const auto questionMark = raw.target.find('?');
    request.path = raw.target.substr(0, questionMark);
    request.query = questionMark == std::string::npos ? std::string() : raw.target.substr(questionMark + 1);
    request.params.insert(raw.params.begin(), raw.params.end());
    for (const auto& [name, value] : raw.headers) {
        // A field that HttpHeaders refuses is left out of the request the route sees, instead of
        // failing the request.
        try {
            request.headers.add(name, value);
        } catch (const std::invalid_argument&) {
        }
    }
    const std::string host = raw.get_header_value("Host");
    // Cuts the port off: "Media.Test:8443" becomes "media.test". A host ending in a bracket, such
    // as "[::1]", has no port and stays whole. The search for a colon comes first, so back() is
    // not called on an empty host.
    request.host = lowerAscii(host.substr(0, host.rfind(':') == std::string::npos || host.back() == ']'
                                                 ? host.size()
                                                 : host.rfind(':')));

    TestFault step;
    TestHandler handler;
    TestStreamingHandler streaming;
    std::shared_ptr<RouteOwner> owner;
    {
        // The step, the handlers and the owner are copied out under the lock. The rest of the
        // request works on these copies, whatever happens to the lists meanwhile.
        std::lock_guard lock(mutex);
        for (auto& script : scripts) {
            if (!methodMatches(script.method, request.method) || !std::regex_match(request.path, script.pattern)) {
                continue;
            }
            // Scripts are tried in the order they were added, and the first with a step left wins.
            // With two steps and no repeatLast, a third request falls through to the next matching
            // script; with repeatLast it gets the second step again.
            if (script.next < script.steps.size()) {
                step = script.steps[script.next++];
                break;
            }
            if (script.repeatLast && !script.steps.empty()) {
                step = script.steps.back();
                break;
            }
        }
        // Searched from the newest, so a later route replaces an earlier one for the same path.
        // The search also runs when a script will answer, because the kind of route decides how
        // the body is read.
        for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
            std::smatch match;
            if (methodMatches(route->method, request.method) && (!route->host || *route->host == request.host) &&
                std::regex_match(request.path, match, route->pattern)) {
                // Group 0 is the whole match, so captures begin at 1; an optional group that took
                // no part yields an empty string.
                for (std::size_t i = 1; i < match.size(); ++i) request.captures.push_back(percentDecode(match[i].str()));
                handler = route->handler;
                streaming = route->streaming;
                owner = route->owner;
                break;
            }
        }
    }

    std::optional<std::uint64_t> declared;
    if (raw.has_header("Content-Length")) {
        try {
            declared = std::stoull(raw.get_header_value("Content-Length"));
        } catch (const std::exception&) {
        }
    }
    ConnectionBody body(reader, declared,
                        step.kind == TestFault::Kind::dropInBody ? std::optional(step.bytes) : std::nullopt);
    // A scripted status, redirect or drop replaces the streaming handler, so the body is then read
    // here. A hold still streams, with the handler starting after the gate.
    const bool streamed = streaming && step.kind != TestFault::Kind::status &&
                          step.kind != TestFault::Kind::redirect && step.kind != TestFault::Kind::drop;
    std::size_t sequence = 0;
    if (streamed) {
        {
            std::lock_guard lock(mutex);
            // Logged before the handler runs, so a test can see the request while its body is
            // still arriving. The body fields are filled in by updateLog when it ends.
            sequence = logLocked(request);
        }
        body.onFinished = [this, sequence](const ConnectionBody& finished) { updateLog(sequence, finished); };
    } else {
        if (reader != nullptr && startsWith(raw.get_header_value("Content-Type"), "multipart/")) {
            // The library cannot hand such a body over raw; no route here takes one.
            dropConnection(raw);
            out.status = 500;
            return;
        }
        // A streaming route's body answered by a script is only looked at for the log.
        const bool keep = !streaming;
        std::string whole;
        body.read([&whole, keep](std::string_view piece) {
            if (keep) whole.append(piece);
            return true;
        });
        body.fill(request);
        // Form fields join the query parameters, so param() finds either kind.
        if (startsWith(raw.get_header_value("Content-Type"), "application/x-www-form-urlencoded")) {
            httplib::Params form;
            httplib::detail::parse_query_text(whole, form);
            request.params.insert(form.begin(), form.end());
        }
        {
            std::lock_guard lock(mutex);
            logLocked(request);
        }
        // Set after logging, so the log keeps just the prefix from fill() while the handler
        // receives the full body.
        request.body = std::move(whole);
        // Checked after logging, so a request cut in its body still appears in the log with the
        // bytes that arrived.
        if (body.dropped()) {
            dropConnection(raw);
            out.status = 500;
            return;
        }
    }

    TestResponse response;
    switch (step.kind) {
        case TestFault::Kind::status:
            response.status = step.status;
            response.body = step.body;
            // The type follows the first character: a body starting with a brace is sent as JSON,
            // another as plain text. An empty body sets no type here.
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
            // Waits with no lock held, so other requests and stop() can go on. When pass() returns
            // false, the connection is dropped and the handler does not run.
            if (!step.gate->pass()) {
                dropConnection(raw);
                out.status = 500;
                return;
            }
            break;
        case TestFault::Kind::pass:
        case TestFault::Kind::dropAfterHandling:
        // On a buffered route this is reached when the body ended before the cut, and the request
        // is then answered normally. On a streaming route the cut takes effect while the handler
        // reads.
        case TestFault::Kind::dropInBody:
            break;
    }
    if (step.kind != TestFault::Kind::status && step.kind != TestFault::Kind::redirect) {
        // A route taken off while this request waited (at a scripted hold, say) no longer runs.
        const auto entry = owner ? RouteOwner::enter(owner) : nullptr;
        // A null entry has two causes, a route without a mount or a mount already closed; this
        // tells them apart.
        const bool unmounted = owner && !entry;
        if (streamed) {
            if (unmounted) {
                response.setJson({{"detail", "not found"}}, 404);
            } else {
                streaming(request, body, response);
            }
            // complete() means something only after the body was read to its end, so what the
            // handler left is read first. This also clears it off the connection before the next
            // request.
            body.drain();
            if (!body.complete()) {
                // The client never finished sending: there is no one left to answer.
                dropConnection(raw);
                out.status = 500;
                return;
            }
        } else if (handler && !unmounted) {
            handler(request, response);
        } else {
            response.setJson({{"detail", "not found"}}, 404);
        }
        // A streamed answer runs the holder's code until its last byte.
        if (entry && response.stream) {
            // The producer holds the entry, so the count drops when the library lets the answer
            // go, not when this method returns. unmount() therefore waits for streamed answers
            // too.
            response.stream->produce = [entry, produce = std::move(response.stream->produce)](
                                           std::uint64_t offset, TestBodyWriter& out) { return produce(offset, out); };
        }
    }
    // The handler has run and its effects stand, but the client gets no answer: the case of a
    // request that worked and looks failed.
    if (step.kind == TestFault::Kind::dropAfterHandling) {
        dropConnection(raw);
        out.status = 500;
        return;
    }
    answer(raw, out, std::move(response));
}

void HttpsTestServer::Impl::answer(const httplib::Request& raw, httplib::Response& out, TestResponse response) {
    out.status = response.status;
    std::string contentType = "application/octet-stream";
    // The library writes Content-Type and Content-Length itself from the content it is given, so
    // the type is passed on separately and a length set by the route is left out.
    for (const auto& [name, value] : response.headers.fields()) {
        if (HttpHeaders::namesEqual(name, "Content-Type")) {
            contentType = value;
        } else if (!HttpHeaders::namesEqual(name, "Content-Length")) {
            out.headers.emplace(name, value);
        }
    }
    if (response.stream) {
        // The providers below run after this method has returned, so they capture the SSL pointer
        // and the producer by value instead of referring to the local response.
        const SSL* const ssl = raw.ssl;
        const TestBodyProducer produce = std::move(response.stream->produce);
        if (const auto declared = response.stream->declaredLength) {
            out.set_content_provider(
                static_cast<std::size_t>(*declared), contentType,
                [this, produce, ssl, declared = *declared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    SinkWriter writer(sink, stopping);
                    const TestBodyStep step = runProducer(produce, offset, writer);
                    // A producer that ends short is treated as a drop. With 100 bytes declared and
                    // 60 written, the connection is shut down, so the client does not wait for the
                    // other 40.
                    if (step == TestBodyStep::drop || offset + writer.written() < declared) {
                        dropConnection(ssl);
                        return false;
                    }
                    return true;
                });
        } else {
            out.set_chunked_content_provider(contentType, [this, produce, ssl](std::size_t offset, httplib::DataSink& sink) {
                SinkWriter writer(sink, stopping);
                if (runProducer(produce, offset, writer) == TestBodyStep::drop) {
                    dropConnection(ssl);
                    return false;
                }
                // Sends the chunk that marks the end. The drop above leaves it out, which lets the
                // client tell a cut answer from a finished one.
                sink.done();
                return true;
            });
        }
        return;
    }
    if (!response.chunked) return out.set_content(response.body, contentType);
    out.set_chunked_content_provider(contentType, [body = std::move(response.body)](std::size_t offset,
                                                                                    httplib::DataSink& sink) {
        // The library calls again with the offset advanced: a body of 70000 bytes goes out as
        // 65536 and then 4464. An empty body sends nothing and ends in the first call.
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
    // The library takes ownership of the pool. A connection occupies one worker while it is
    // served, held requests included, so the pool must be larger than the number a test holds at
    // once.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    // An idle kept-alive connection also occupies a worker, so it is given up after one second.
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    const auto handler = [impl = impl_.get()](const httplib::Request& request, httplib::Response& response) {
        impl->dispatch(request, response, nullptr);
    };
    // Requests with a body reach dispatch before it is read, so streaming routes can take it piece by piece.
    const auto reading = [impl = impl_.get()](const httplib::Request& request, httplib::Response& response,
                                              const httplib::ContentReader& reader) {
        impl->dispatch(request, response, &reader);
    };
    server.Get(".*", handler);
    server.Post(".*", reading);
    server.Put(".*", reading);
    server.Patch(".*", reading);
    server.Delete(".*", reading);
    // These methods are registered in both forms: a request that the library does not hand over
    // with a reader falls to the plain handler.
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    int listening = -1;
    server.set_socket_options([&listening](int fd) {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Called while bind_to_any_port creates the socket. The descriptor is kept so that
        // listen() can be called on it again below with a longer queue.
        listening = fd;
    });
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind to 127.0.0.1");
    // The library listens with a backlog of 5; tests open many connections at once.
    ::listen(listening, 256);
    // The thread uses the Impl through a plain pointer, so it must be joined before impl_ is
    // destroyed.
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so a server stopped at once would never end.
    while (!server.is_running()) std::this_thread::yield();
}

// The accept thread is joined here before the members go, since destroying a std::thread that is
// still joinable ends the process.
HttpsTestServer::~HttpsTestServer() { stop(); }

// The first call does the work and later ones return at once. The gates are collected under the
// mutex but closed after its release, because a handler they wake may need that mutex.
void HttpsTestServer::stop() {
    std::vector<std::shared_ptr<TestGate>> gates;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return;
        impl_->stopped = true;
        // Makes streamed answers fail at their next write, so that even an endless one comes to an
        // end.
        impl_->stopping = true;
        for (auto& weak : impl_->gates) {
            if (auto gate = weak.lock()) gates.push_back(std::move(gate));
        }
    }
    // Must come before the join: a handler waiting at a gate would keep its worker busy, and the
    // join would wait for it.
    for (auto& gate : gates) gate->close();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// The three origins share one port and differ just in the host name, which routes registered with
// routeOn tell apart.
Url HttpsTestServer::origin() const {
    return Url::parse("https://" + std::string(originHost) + ":" + std::to_string(port_));
}

Url HttpsTestServer::mediaOrigin() const {
    return Url::parse("https://" + std::string(mediaHost) + ":" + std::to_string(port_));
}

Url HttpsTestServer::elsewhereOrigin() const {
    return Url::parse("https://" + std::string(elsewhereHost) + ":" + std::to_string(port_));
}

Url HttpsTestServer::url(std::string_view pathAndQuery) const { return origin().resolve(pathAndQuery); }

const std::string& HttpsTestServer::caCertificatePem() const { return impl_->authority.caCertificatePem(); }

std::filesystem::path HttpsTestServer::caCertificateFile() const {
    const auto path = impl_->folder / "test-ca.pem";
    // Written on the first call and reused by later ones.
    if (!std::filesystem::exists(path)) writeFile(path, caCertificatePem());
    return path;
}

const std::filesystem::path& HttpsTestServer::temporaryFolder() const { return impl_->folder.path(); }

HttpSessionConfiguration HttpsTestServer::sessionConfiguration() const {
    HttpSessionConfiguration configuration;
    configuration.caCertificatesPem = caCertificatePem();
    const std::string port = std::to_string(port_);
    // Each entry has the form host:port:address and sends that name to the loopback address
    // without a DNS lookup. The port is chosen at start, so a configuration fits just the server
    // that made it.
    configuration.resolve = {std::string(originHost) + ":" + port + ":127.0.0.1",
                             std::string(mediaHost) + ":" + port + ":127.0.0.1",
                             std::string(elsewhereHost) + ":" + port + ":127.0.0.1"};
    // Keeps proxy settings in the user's environment from catching the tests' traffic.
    configuration.useEnvironmentProxy = false;
    configuration.requestTimeout = kHangGuard;
    configuration.resourceTimeout = std::chrono::minutes(2);
    return configuration;
}

void HttpsTestServer::route(std::string method, std::string pathPattern, TestHandler handler) {
    // The pattern must match the whole path, not a part of it. A malformed one throws
    // std::regex_error here, at registration.
    impl_->addRoute({std::nullopt, std::move(method), std::regex(pathPattern), std::move(handler), {}, {}});
}

void HttpsTestServer::routeStreaming(std::string method, std::string pathPattern, TestStreamingHandler handler) {
    impl_->addRoute({std::nullopt, std::move(method), std::regex(pathPattern), {}, std::move(handler), {}});
}

void HttpsTestServer::routeOn(std::string host, std::string method, std::string pathPattern, TestHandler handler) {
    // Lowered because dispatch compares it with a request host that it has already turned to lower
    // case.
    impl_->addRoute({lowerAscii(std::move(host)), std::move(method), std::regex(pathPattern), std::move(handler), {}, {}});
}

RouteMount::RouteMount(HttpsTestServer& server) : server_(server), owner_(std::make_shared<RouteOwner>()) {}

RouteMount::~RouteMount() { unmount(); }

RouteMount::Registering::Registering(HttpsTestServer::Impl& server) : server_(server) {}

// From here on, new routes belong to no mount and another mount may register.
RouteMount::Registering::~Registering() {
    std::lock_guard lock(server_.mutex);
    server_.registeringOwner = nullptr;
}

// Routes added by this thread belong to the mount for as long as the returned guard lives, so the
// caller must keep it in a variable. There is one slot for the owner, hence the exception when
// another registration is open.
RouteMount::Registering RouteMount::registering() {
    auto& impl = *server_.impl_;
    std::lock_guard lock(impl.mutex);
    if (impl.registeringOwner) throw std::logic_error("test server: another mount is registering routes");
    impl.registeringOwner = owner_;
    impl.registeringThread = std::this_thread::get_id();
    return Registering(impl);
}

// Closes the owner first, then removes the routes, then waits. A request that copied its route
// before the removal is refused by enter(), so no handler can start once the wait begins. The two
// mutexes are held in turn, not together.
void RouteMount::unmount() {
    {
        std::lock_guard lock(owner_->mutex);
        if (owner_->closed) return;
        owner_->closed = true;
    }
    {
        auto& impl = *server_.impl_;
        std::lock_guard lock(impl.mutex);
        std::erase_if(impl.routes, [&](const HttpsTestServer::Impl::Route& route) { return route.owner == owner_; });
    }
    std::unique_lock lock(owner_->mutex);
    // With no handler running there is nothing to release, so the gates are left as they are.
    if (owner_->inFlight == 0) return;
    // Unlocked for the call, because a handler that it releases takes this mutex when its Entry is
    // destroyed.
    lock.unlock();
    TestGate::closeEvery();
    lock.lock();
    // The predicate is tested before waiting, so a handler that finished while the mutex was free
    // is not missed. If one still runs after the limit, the process ends, since returning would
    // let the caller free what that handler uses.
    if (!owner_->idle.wait_for(lock, kHangGuard, [&] { return owner_->inFlight == 0; })) {
        std::fprintf(stderr, "test server: a handler of an unmounted route never finished\n");
        std::abort();
    }
}

void HttpsTestServer::script(std::string method, std::string pathPattern, std::vector<TestFault> steps,
                             bool repeatLast) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& step : steps) {
        // Steps other than a hold carry no gate; those that do have theirs noted so that stop()
        // can close it.
        if (step.gate) impl_->gates.push_back(step.gate);
    }
    impl_->scripts.push_back({std::move(method), std::regex(pathPattern), std::move(steps), 0, repeatLast});
}

void HttpsTestServer::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    // Requests that already took a step keep their copy of it, and the noted gates stay in the
    // list, so a request held by a removed script is still released on stop.
    impl_->scripts.clear();
}

// For gates used in a handler or with pausedAt, which the server would not otherwise know of. The
// caller owns the gate; the server notes it so that stop() can close it.
std::shared_ptr<TestGate> HttpsTestServer::makeGate() {
    auto gate = std::make_shared<TestGate>();
    std::lock_guard lock(impl_->mutex);
    impl_->gates.push_back(gate);
    return gate;
}

// Returns a copy taken under the lock. A streamed request may be in it before its body has ended,
// with the body fields not yet filled.
std::vector<TestRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<TestRequest> HttpsTestServer::requestsTo(std::string_view method, std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<TestRequest> found;
    // The path is compared exactly as it was logged: without the query and still percent-encoded.
    std::copy_if(impl_->log.begin(), impl_->log.end(), std::back_inserter(found),
                 [&](const TestRequest& request) { return request.method == method && request.path == path; });
    return found;
}

void HttpsTestServer::clearLog() {
    std::lock_guard lock(impl_->mutex);
    // The two lists are emptied together, because updateLog uses a position found in one as the
    // index into the other.
    impl_->log.clear();
    impl_->logSequence.clear();
}

}  // namespace kestrune::testing
