#pragma once

#include "platform/net/HttpHeaders.hpp"
#include "platform/net/HttpResponse.hpp"
#include "platform/net/Url.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune {

// What to do when an answer is a redirect (301, 302, 303, 307, 308 with a Location).
enum class RedirectPolicy {
    follow,          // follow it (credentials never cross to another origin)
    returnRedirect,  // hand the redirect answer back, with its Location resolved
    refuse,          // fail with HttpTransportError::Kind::redirectRefused
    // Follow it (as `follow`) only when the request's `redirectAllowed` accepts the resolved target;
    // otherwise hand the redirect answer back (as `returnRedirect`), and nothing is sent there.
    followAllowed,
};

// A request body read from a file: `length` bytes from `offset` (to the end when absent).
struct HttpFileBody {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;
};

// What the download target's check chose for one answer's body.
struct HttpDownloadDecision {
    enum class Write {
        append,   // keep the file's first `resumeOffset` bytes (cut there) and write after them
        rewrite,  // write the file from zero
    };
    HttpDownloadDecision(Write write, std::optional<std::uint64_t> maxFileBytes = std::nullopt)
        : write(write), maxFileBytes(maxFileBytes) {}

    Write write;
    // The file never grows past this size: a body that would take it further ends the request
    // with HttpDownloadLimitError at once (the bytes that fitted stay in the file).
    std::optional<std::uint64_t> maxFileBytes;
};

// Where the body of an answer goes instead of memory. The file is created 0600 when missing
// (never before a body is to be written); a symbolic link is refused.
//
// Without a check, a 2xx answer is written: a 206 from `resumeOffset` (its Content-Range must
// start there; the file is cut there first), any other 2xx from zero; other answers stay in
// memory as usual.
//
// With a check, every final answer (whatever its status, a redirect handed back included) goes
// through it once its status and header fields are in, before any body byte is read. The check
// gets the answer without body (`url`, `status`, `headers`, `redirectLocation`) and either returns
// how the body is written, or throws to refuse it: then the exception leaves send() unchanged,
// the body is never read and the file is not touched. Content-Range is then the check's business.
// It runs on the sending thread.
struct HttpDownloadTarget {
    using Check = std::function<HttpDownloadDecision(const HttpResponse& answer)>;

    HttpDownloadTarget(std::filesystem::path path, std::uint64_t resumeOffset = 0, Check check = {})
        : path(std::move(path)), resumeOffset(resumeOffset), check(std::move(check)) {}

    std::filesystem::path path;
    std::uint64_t resumeOffset = 0;
    Check check;
};

struct HttpProgress {
    std::uint64_t bytesSent = 0;
    std::uint64_t totalBytesToSend = 0;      // 0 when unknown
    std::uint64_t bytesReceived = 0;
    std::uint64_t totalBytesToReceive = 0;   // 0 when unknown
};

struct HttpRequest {
    using Body = std::variant<std::monostate, std::vector<std::uint8_t>, HttpFileBody>;

    // The largest answer read into memory is the library's photo grid: the whole library in one
    // JSON document, without paging. An item with every field takes about 0.65 KB, up to 1.3 KB
    // with 255-byte names and a signed preview URL, so 256 MiB holds some 400,000 ordinary items
    // or 200,000 of the largest: more than the largest personal libraries.
    static constexpr std::uint64_t defaultMaxBodyBytes = 256ull << 20;
    // Of an answer outside 2xx only the start is kept (and the rest not read): an error text uses
    // a JSON error object or the first 500 bytes, and error objects are far smaller than this.
    static constexpr std::size_t errorBodyBytes = 64 << 10;

    HttpRequest(std::string method, Url url) : method(std::move(method)), url(std::move(url)) {}

    std::string method;
    Url url;
    HttpHeaders headers;
    Body body;
    // Longest wait without any bytes moving; the session's request time-out when absent.
    std::optional<std::chrono::milliseconds> timeout;
    RedirectPolicy redirects = RedirectPolicy::follow;
    // The targets RedirectPolicy::followAllowed may follow (absolute http(s) URLs, already
    // resolved). Called on the sending thread; an empty predicate allows none.
    std::function<bool(const Url& target)> redirectAllowed;
    // Stop as soon as the final answer's headers are in; its body is never read.
    bool headersOnly = false;
    // For answers kept in memory: every final answer (a redirect handed back or refused included)
    // goes through it once its status and header fields are in, before any body byte is read.
    // Throwing refuses the answer: the exception leaves send() unchanged and the body is never
    // read. Runs on the sending thread.
    std::function<void(const HttpResponse& answer)> answerCheck;
    std::optional<HttpDownloadTarget> download;
    // The most bytes of a 2xx answer's body that are kept in memory; a longer body fails the
    // request with HttpTransportError::Kind::bodyTooLarge. A body written to the download target
    // is not counted.
    std::uint64_t maxBodyBytes = defaultMaxBodyBytes;
    // Called on the sending thread as bytes move (per redirect hop).
    std::function<void(const HttpProgress&)> onProgress;

    void setBody(std::vector<std::uint8_t> bytes) { body = std::move(bytes); }
    void setBody(std::string_view text) { body = std::vector<std::uint8_t>(text.begin(), text.end()); }
};

}  // namespace kestrune
