/*
 * Sends HTTP requests through libcurl, one blocking call per request on the caller's thread.
 * Impl::send validates the request, takes a channel from the pool and runs one performHop per
 * redirect hop, while the libcurl callbacks fill that hop's Hop record with status, headers, body
 * and any exception. Redirects are followed in send rather than by libcurl, so that cookies,
 * credentials, the method and the redirect policy are decided anew for the next URL. Other threads
 * reach a running request through its cancelled flag or stop token together with
 * curl_multi_wakeup. The pool, the set of running requests and the invalidated flag are shared
 * under one mutex, and the destructor waits until no request is running.
 */
#include "platform/net/HttpSession.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/SafeFile.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <system_error>

namespace kestrune {

std::string_view toString(HttpTransportError::Kind kind) {
    using Kind = HttpTransportError::Kind;
    // Without a default label a compiler can warn when a new enumerator has no case here; the
    // return after the switch covers a value outside the enumeration.
    switch (kind) {
        case Kind::timedOut: return "timedOut";
        case Kind::cannotFindHost: return "cannotFindHost";
        case Kind::cannotConnect: return "cannotConnect";
        case Kind::connectionLost: return "connectionLost";
        case Kind::tls: return "tls";
        case Kind::tooManyRedirects: return "tooManyRedirects";
        case Kind::redirectRefused: return "redirectRefused";
        case Kind::invalidated: return "invalidated";
        case Kind::bodyTooLarge: return "bodyTooLarge";
        case Kind::downloadTooLarge: return "downloadTooLarge";
        case Kind::other: return "other";
    }
    return "other";
}

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using Kind = HttpTransportError::Kind;

// Upper bound on channels kept for reuse, not on parallel requests: a ninth simultaneous request
// gets a new channel, and a channel that comes back while eight are idle is destroyed.
constexpr std::size_t maxIdleChannels = 8;

// Both settings are process-wide, so they are made once however many sessions exist. call_once
// also makes a second thread wait until the first has finished initialising libcurl.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Requests run with CURLOPT_NOSIGNAL (several threads at once), so libcurl does not mask
        // SIGPIPE itself; a peer that closes mid-write must not end the process.
        std::signal(SIGPIPE, SIG_IGN);
    });
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Fields that must never reach an origin other than the one the caller addressed.
bool isCredentialField(std::string_view name) {
    for (const std::string_view credential :
         {"Authorization", "Proxy-Authorization", "Cookie", "Cookie2", "X-CSRF-Token"}) {
        if (HttpHeaders::namesEqual(name, credential)) return true;
    }
    return false;
}

// The method ends up verbatim in the request line, so a space or line break in it would change the
// request. Only token characters pass, and an empty method fails.
bool isMethodToken(std::string_view method) {
    return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) !=
                                                                   std::string_view::npos;
    });
}

// Groups libcurl's codes by what a caller can act on. CURLE_PARTIAL_FILE counts as a lost
// connection because the body ended before its announced length; codes without a case become
// `other`, while the libcurl code itself travels in the exception performHop throws.
Kind kindFor(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return Kind::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return Kind::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return Kind::cannotConnect;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return Kind::connectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED: return Kind::tls;
        default: return Kind::other;
    }
}

std::string describe(std::string_view method, const Url& url, std::string_view what) {
    return std::string(method) + " " + url.redacted() + ": " + std::string(what);
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append returns the head of the list, which for a non-empty list is the pointer
// already owned. Ownership is therefore released before reset, since resetting to the same pointer
// would free the list just extended. When the append fails, `list` still owns the old entries.
void append(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    list.release();
    list.reset(grown);
}

// One multi handle with one easy handle: the multi handle keeps the connections alive between
// requests, and waking it lets another thread end a transfer at once.
struct Channel {
    Channel() : multi(curl_multi_init()), easy(curl_easy_init()) {
        // The destructor does not run when a constructor throws, so whichever handle was created
        // has to be freed here.
        if (multi == nullptr || easy == nullptr) {
            cleanUp();
            throw std::bad_alloc();
        }
        // Enough for the origin and the media host; more idle connections only hold server resources.
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 2L);
    }
    ~Channel() { cleanUp(); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void cleanUp() {
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (easy != nullptr) curl_easy_cleanup(easy);
        multi = nullptr;
        easy = nullptr;
    }

    CURLM* multi;
    CURL* easy;
};

// The request body as libcurl reads it, from memory or from a file range.
struct UploadSource {
    // Borrowed from the request, which outlives the send. Null means the bytes come from `file`.
    const std::vector<std::uint8_t>* memory = nullptr;
    FileDescriptor file;
    fs::path filePath;
    std::uint64_t fileStart = 0;
    std::uint64_t length = 0;
    // Bytes already handed to libcurl, counted from the start of the body and not of the file; it
    // stays between 0 and `length`. Resending the body takes no more than setting it back.
    std::uint64_t position = 0;
};

// Everything one hop's libcurl callbacks touch; they run on the sending thread.
struct Hop {
    // The pointers in this record are borrowed from the request, the session or send's local
    // variables, so a Hop must not outlive the send call that made it. A new one is made for each
    // redirect hop, which keeps one answer's state out of the next.
    Url url;
    std::string method;
    bool followRedirects = false;
    // Set for RedirectPolicy::followAllowed: only the targets it accepts are followed.
    const std::function<bool(const Url&)>* redirectAllowed = nullptr;
    bool headersOnly = false;
    const std::function<void(const HttpResponse&)>* answerCheck = nullptr;
    const std::optional<HttpDownloadTarget>* download = nullptr;
    std::uint64_t maxBodyBytes = HttpRequest::defaultMaxBodyBytes;
    CookieStore* cookies = nullptr;
    const std::function<void(const HttpProgress&)>* onProgress = nullptr;
    std::atomic<bool>* cancelled = nullptr;
    std::stop_token token;
    UploadSource* upload = nullptr;

    int status = 0;
    // Fields wait here as received until the blank line, because a folded continuation line may
    // still extend the last one. finishHeaders then moves them to `headers`.
    std::vector<HttpHeaders::Field> rawFields;
    HttpHeaders headers;
    bool headersComplete = false;
    bool stoppedAfterHeaders = false;
    // The final answer is a redirect that will be followed.
    bool willFollow = false;
    // The answer's Location, resolved (absent when missing or not an http(s) URL).
    std::optional<Url> redirectTarget;
    // Where onBody puts the bytes: into `body`, nowhere (a redirect about to be followed), or into
    // the opened download file.
    enum class Sink { memory, discard, file } sink = Sink::memory;
    std::vector<std::uint8_t> body;
    bool bodyStarted = false;
    // The start of an error answer's body was kept and the rest left unread.
    bool bodyTruncated = false;
    // Closed when the hop ends or a new answer starts. The next body byte belongs at fileOffset +
    // fileBytes.
    FileDescriptor file;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileBytes = 0;
    std::optional<std::uint64_t> maxFileBytes;
    // Exceptions must not unwind through libcurl's C frames. The callbacks park them here and
    // report failure to libcurl, and performHop rethrows them once the transfer has been taken
    // down.
    std::exception_ptr error;

    HttpProgress progress;
    SteadyClock::time_point lastActivity = SteadyClock::now();

    explicit Hop(Url u) : url(std::move(u)) {}

    // The flag is set by the session (cancelAll or its destructor), the token by the task that
    // runs the request; either one ends the transfer.
    bool stopRequested() const { return cancelled->load() || token.stop_requested(); }
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// Accepts nothing but digits between optional blanks, so "+5", "1,024" and an empty text give
// nullopt. The limit of 19 digits rules out overflow: the largest such number,
// 9999999999999999999, still fits in 64 unsigned bits, while 20 digits may not.
std::optional<std::uint64_t> decimalValue(std::string_view value) {
    value = trimmed(value);
    if (value.empty() || value.size() > 19) return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number;
}

std::optional<std::uint64_t> contentRangeStart(std::string_view value) {
    value = trimmed(value);
    if (value.substr(0, 6) != "bytes ") return std::nullopt;
    value.remove_prefix(6);
    std::uint64_t start = 0;
    std::size_t digits = 0;
    while (digits < value.size() && std::isdigit(static_cast<unsigned char>(value[digits]))) {
        if (digits >= 19) return std::nullopt;
        start = start * 10 + static_cast<std::uint64_t>(value[digits] - '0');
        ++digits;
    }
    if (digits == 0 || digits >= value.size() || value[digits] != '-') return std::nullopt;
    return start;
}

// Opens the target, works out where the body starts, cuts the file there and switches the sink to
// it. With a decision from the download check, that decision alone picks the offset; without one,
// a 206 must start at resumeOffset and any other status starts at zero. The checks come before the
// cut, so an answer refused by them leaves the file's existing bytes alone.
void openDownloadFile(Hop& hop, const std::optional<HttpDownloadDecision>& decision) {
    const HttpDownloadTarget& target = **hop.download;
    // O_TRUNC is absent because a resumed download still needs the bytes already there. O_NOFOLLOW
    // makes the open fail when the last path component is a symbolic link.
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw fs::filesystem_error("cannot open the download file", target.path,
                                   std::error_code(errno, std::generic_category()));
    }
    // The descriptor gets its owner before the first check that can throw, so a refusal closes it.
    hop.file = FileDescriptor(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw fs::filesystem_error("cannot inspect the download file", target.path,
                                   std::error_code(errno, std::generic_category()));
    }
    if (!S_ISREG(info.st_mode)) {
        throw fs::filesystem_error("the download target is not a regular file", target.path,
                                   std::make_error_code(std::errc::invalid_argument));
    }
    std::uint64_t offset = 0;
    if (decision) {
        if (decision->write == HttpDownloadDecision::Write::append) {
            // Cutting a file to more than its size would extend it with zero bytes and leave a
            // hole in the download, so a file shorter than the resume offset is refused.
            if (static_cast<std::uint64_t>(info.st_size) < target.resumeOffset) {
                throw fs::filesystem_error("the download file is shorter than the resume offset", target.path,
                                           std::make_error_code(std::errc::invalid_argument));
            }
            offset = target.resumeOffset;
        }
        hop.maxFileBytes = decision->maxFileBytes;
    } else if (hop.status == 206) {
        const auto range = hop.headers.value("Content-Range");
        const auto start = range ? contentRangeStart(*range) : std::nullopt;
        if (!start || *start != target.resumeOffset) {
            throw HttpTransportError(Kind::other, describe(hop.method, hop.url,
                                                           "partial answer does not start at the resume offset"));
        }
        if (static_cast<std::uint64_t>(info.st_size) < target.resumeOffset) {
            throw fs::filesystem_error("the download file is shorter than the resume offset", target.path,
                                       std::make_error_code(std::errc::invalid_argument));
        }
        offset = target.resumeOffset;
    }
    // Drops what lies past the offset. With 800 bytes on disk and a resume offset of 500, the last
    // 300 go; for a rewrite the offset is 0 and the file is emptied.
    if (::ftruncate(fd, static_cast<off_t>(offset)) != 0) {
        throw fs::filesystem_error("cannot cut the download file", target.path,
                                   std::error_code(errno, std::generic_category()));
    }
    // The cut does not move the file position, which is still 0 after the open; without the seek a
    // resumed body would overwrite the start of the file.
    seekTo(fd, offset, target.path);
    hop.fileOffset = offset;
    hop.sink = Hop::Sink::file;
}

bool isSuccess(int status) { return status >= 200 && status < 300; }

HttpTransportError bodyTooLarge(const Hop& hop) {
    return HttpTransportError(Kind::bodyTooLarge,
                              describe(hop.method, hop.url,
                                       "the answer's body is longer than the " + std::to_string(hop.maxBodyBytes) +
                                           " bytes this request keeps in memory"));
}

// Everything learnt about an earlier answer on this hop (an interim answer, or whatever came
// before this status line) is dropped: only the last answer counts.
void startAnswer(Hop& hop, int status) {
    hop.status = status;
    hop.rawFields.clear();
    hop.headers = HttpHeaders();
    hop.headersComplete = false;
    hop.stoppedAfterHeaders = false;
    hop.sink = Hop::Sink::memory;
    hop.body.clear();
    hop.bodyStarted = false;
    hop.bodyTruncated = false;
    hop.file.reset();
    hop.fileOffset = 0;
    hop.fileBytes = 0;
    hop.maxFileBytes.reset();
    hop.willFollow = false;
    hop.redirectTarget.reset();
}

// Runs at the blank line that ends a final answer's header. The order matters: the fields are
// cleaned and collected first, cookies are stored from them, the redirect decision comes next, and
// the place for the body depends on that decision. An exception from here reaches send's caller
// through onHeader and performHop.
void finishHeaders(Hop& hop) {
    hop.headersComplete = true;
    for (auto& [name, value] : hop.rawFields) {
        // HttpHeaders::add would throw for these characters and the whole field would be lost;
        // removing them first keeps the rest of the value.
        std::erase_if(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
        try {
            hop.headers.add(name, value);
        } catch (const std::invalid_argument&) {
            // A field name that is no token cannot be meant for us.
        }
    }
    hop.rawFields.clear();
    // Stored before any redirect is followed, so cookies set by a redirect answer are already in
    // the store when performHop builds the next hop's Cookie line.
    if (hop.cookies != nullptr) hop.cookies->storeSetCookies(hop.url, hop.headers.values("Set-Cookie"));
    const auto location = isRedirectStatus(hop.status) ? hop.headers.value("Location") : std::nullopt;
    if (location) {
        try {
            hop.redirectTarget = hop.url.resolve(*location);
        } catch (const UrlError&) {
        }
    }
    // A Location that did not resolve still counts here. Under the plain follow policy its body is
    // discarded, and send then fails the request because there is no target.
    hop.willFollow = hop.followRedirects && location.has_value();
    if (hop.willFollow && hop.redirectAllowed != nullptr) {
        // The tests run left to right: without a resolved target there is nothing to ask about,
        // and calling an empty std::function would throw. Either case means the redirect is handed
        // back.
        hop.willFollow = hop.redirectTarget && *hop.redirectAllowed && (*hop.redirectAllowed)(*hop.redirectTarget);
    }
    const HttpDownloadTarget* download =
        hop.download != nullptr && hop.download->has_value() ? &**hop.download : nullptr;
    if (hop.willFollow) {
        // The body of a followed redirect is read and dropped rather than cut off, since ending a
        // transfer early can cost the connection the next hop could reuse.
        hop.sink = Hop::Sink::discard;
    } else if (hop.headersOnly) {
        hop.stoppedAfterHeaders = true;
    } else if (download != nullptr && download->check) {
        // A provisional response without body bytes, built for the check alone; send builds the
        // one the caller receives after the transfer.
        HttpResponse answer(hop.url);
        answer.status = hop.status;
        answer.headers = hop.headers;
        answer.redirectLocation = hop.redirectTarget;
        // Throwing here refuses the body: the header callback fails before any of it is read.
        openDownloadFile(hop, download->check(answer));
    } else if (download != nullptr && isSuccess(hop.status)) {
        openDownloadFile(hop, std::nullopt);
    } else if (hop.answerCheck != nullptr && *hop.answerCheck) {
        HttpResponse answer(hop.url);
        answer.status = hop.status;
        answer.headers = hop.headers;
        answer.redirectLocation = hop.redirectTarget;
        (*hop.answerCheck)(answer);
    }
    // HEAD is left out because its Content-Length describes a body that is not sent, and downloads
    // because they are not kept in memory. A missing or unreadable length is no error here: onBody
    // counts the bytes that really arrive.
    if (!hop.willFollow && !hop.headersOnly && download == nullptr && isSuccess(hop.status) && hop.method != "HEAD") {
        // Refused before any of it arrives when the answer says its length.
        const auto length = hop.headers.value("Content-Length");
        const auto announced = length ? decimalValue(*length) : std::nullopt;
        if (announced && *announced > hop.maxBodyBytes) throw bodyTooLarge(hop);
    }
}

// libcurl calls this with one complete header line at a time. A return value other than the line's
// size makes it abort with CURLE_WRITE_ERROR; performHop tells a deliberate stop from a failure by
// stoppedAfterHeaders and error.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t total = size * count;
    hop.lastActivity = SteadyClock::now();
    try {
        std::string_view line(data, total);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // Tested before the status line, so a trailer that happens to begin with "HTTP/" cannot
        // reset an answer whose body is already arriving.
        if (hop.bodyStarted) return total;  // trailers are not ours, whatever they look like
        if (line.substr(0, 5) == "HTTP/") {
            // The three characters after the first space are the code: "HTTP/1.1 404 Not Found"
            // gives 4 * 100 + 0 * 10 + 4 = 404. Anything but three digits leaves the status at 0,
            // which counts as neither success nor redirect.
            const auto space = line.find(' ');
            int status = 0;
            if (space != std::string_view::npos) {
                const std::string_view code = line.substr(space + 1, 3);
                if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
                        return std::isdigit(static_cast<unsigned char>(c));
                    })) {
                    status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
                }
            }
            startAnswer(hop, status);
            return total;
        }
        if (hop.headersComplete) return total;  // trailers are not ours
        if (line.empty()) {
            // The blank line after an interim answer such as 100 ends nothing: the final answer
            // follows with its own status line, and startAnswer then clears what was collected.
            if (hop.status >= 100 && hop.status < 200) return total;  // interim answer
            finishHeaders(hop);
            // Returning 0 is how headersOnly ends the transfer before any body is read; performHop
            // accepts the resulting write error as success.
            return hop.stoppedAfterHeaders ? 0 : total;
        }
        // A line that begins with a blank continues the previous field, so it is joined to that
        // value with one space.
        if ((line.front() == ' ' || line.front() == '\t') && !hop.rawFields.empty()) {
            hop.rawFields.back().second += " ";
            hop.rawFields.back().second += trimmed(line);
            return total;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return total;
        // The name is kept untrimmed. "Name : x" therefore yields a name with a trailing space,
        // which is no token, and finishHeaders drops the field.
        hop.rawFields.emplace_back(std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))));
        return total;
    } catch (...) {
        hop.error = std::current_exception();
        return 0;
    }
}

// Returns the full size when the chunk was taken; 0 makes libcurl abort, either for the exception
// kept in `error` or because enough of an error answer has been read.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t total = size * count;
    hop.lastActivity = SteadyClock::now();
    hop.bodyStarted = true;
    try {
        switch (hop.sink) {
            case Hop::Sink::memory: {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
                if (isSuccess(hop.status)) {
                    // body.size() never passes maxBodyBytes, so the subtraction cannot wrap,
                    // whereas adding the chunk size to the body size first could overflow with a
                    // very large limit.
                    if (total > hop.maxBodyBytes - hop.body.size()) throw bodyTooLarge(hop);
                    hop.body.insert(hop.body.end(), bytes, bytes + total);
                    break;
                }
                // An error answer's body only feeds an error text: keep its start, stop reading.
                const std::size_t room = HttpRequest::errorBodyBytes - hop.body.size();
                // With 65,000 bytes kept and a chunk of 1,000, the room is 65,536 - 65,000 = 536:
                // those 536 bytes are added and reading stops. A body of exactly 65,536 bytes fits
                // and is not marked truncated.
                if (total > room) {
                    hop.body.insert(hop.body.end(), bytes, bytes + room);
                    hop.bodyTruncated = true;
                    return 0;
                }
                hop.body.insert(hop.body.end(), bytes, bytes + total);
                break;
            }
            case Hop::Sink::discard:
                break;
            case Hop::Sink::file: {
                const std::span bytes(reinterpret_cast<const std::uint8_t*>(data), total);
                const std::uint64_t end = hop.fileOffset + hop.fileBytes;
                // With a limit of 1,000, an offset of 600 and 300 bytes written, end is 900. A
                // chunk of 250 has room for 100, so 100 bytes are written and the error carries
                // 1,150 as the size the file would have needed. The comparison with `end` keeps
                // the difference from wrapping when the resume offset already lies past the limit.
                if (hop.maxFileBytes && total > (*hop.maxFileBytes > end ? *hop.maxFileBytes - end : 0)) {
                    // Whatever fits is kept; the rest of the body is never read.
                    const std::size_t fits = *hop.maxFileBytes > end ? *hop.maxFileBytes - end : 0;
                    writeAll(hop.file.get(), bytes.first(fits), (*hop.download)->path);
                    hop.fileBytes += fits;
                    throw HttpDownloadLimitError(
                        describe(hop.method, hop.url,
                                 "the body would make the download file longer than " +
                                     std::to_string(*hop.maxFileBytes) + " bytes"),
                        *hop.maxFileBytes, end + total);
                }
                writeAll(hop.file.get(), bytes, (*hop.download)->path);
                hop.fileBytes += total;
                break;
            }
        }
        return total;
    } catch (...) {
        hop.error = std::current_exception();
        return 0;
    }
}

// Hands libcurl the next piece of the body; a return of 0 tells it that the body is complete.
// pread takes its offset from `position`, so the descriptor's own file position plays no part and
// a rewind needs no system call.
std::size_t onUploadRead(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    UploadSource& source = *hop.upload;
    const std::uint64_t wanted = std::min<std::uint64_t>(size * count, source.length - source.position);
    if (wanted == 0) return 0;
    if (source.memory != nullptr) {
        std::memcpy(buffer, source.memory->data() + source.position, wanted);
        source.position += wanted;
        return wanted;
    }
    for (;;) {
        const ssize_t got = ::pread(source.file.get(), buffer, wanted,
                                    static_cast<off_t>(source.fileStart + source.position));
        if (got < 0 && errno == EINTR) continue;
        // send measured the file before the transfer, so reaching its end here means that it
        // shrank since. The length is already announced to the server, so the upload is aborted
        // instead of being ended short.
        if (got <= 0) {
            hop.error = std::make_exception_ptr(fs::filesystem_error(
                got == 0 ? "the body file ended before the announced length" : "cannot read the body file",
                source.filePath,
                got == 0 ? std::make_error_code(std::errc::io_error) : std::error_code(errno, std::generic_category())));
            return CURL_READFUNC_ABORT;
        }
        source.position += static_cast<std::uint64_t>(got);
        // A short read is fine: `position` has advanced by what was read, and libcurl asks again
        // for the rest.
        return static_cast<std::size_t>(got);
    }
}

// libcurl calls this to rewind when it has to send the body again, for instance on another
// connection. Only absolute positions from 0 up to the body length are accepted.
int onUploadSeek(void* user, curl_off_t offset, int origin) {
    auto& hop = *static_cast<Hop*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > hop.upload->length) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    hop.upload->position = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// libcurl calls this repeatedly, also while nothing moves, which makes it a place to notice a
// cancellation. A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded) {
    auto& hop = *static_cast<Hop*>(user);
    if (hop.stopRequested()) return 1;
    HttpProgress now;
    // The counters are signed in libcurl; a negative one would turn into a huge number in the
    // unsigned fields.
    now.bytesSent = static_cast<std::uint64_t>(std::max<curl_off_t>(uploaded, 0));
    now.totalBytesToSend = static_cast<std::uint64_t>(std::max<curl_off_t>(uploadTotal, 0));
    now.bytesReceived = static_cast<std::uint64_t>(std::max<curl_off_t>(downloaded, 0));
    now.totalBytesToReceive = static_cast<std::uint64_t>(std::max<curl_off_t>(downloadTotal, 0));
    const bool moved = now.bytesSent != hop.progress.bytesSent || now.bytesReceived != hop.progress.bytesReceived;
    const bool changed = moved || now.totalBytesToSend != hop.progress.totalBytesToSend ||
                         now.totalBytesToReceive != hop.progress.totalBytesToReceive;
    hop.progress = now;
    // Only moving bytes renew the idle clock. Renewing it on every call would keep a stalled
    // transfer from ever reaching the idle limit.
    if (moved) hop.lastActivity = SteadyClock::now();
    // The caller also hears of a change in the totals alone, such as the moment the answer's
    // length becomes known, but gets no repeated identical reports.
    if (changed && hop.onProgress != nullptr && *hop.onProgress) {
        try {
            (*hop.onProgress)(now);
        } catch (...) {
            hop.error = std::current_exception();
            return 1;
        }
    }
    return 0;
}

}  // namespace

class HttpSession::Impl {
public:
    explicit Impl(HttpSessionConfiguration configuration);
    ~Impl();

    HttpResponse send(const HttpRequest& request);
    void cancelAll();
    void finishTasksAndInvalidate();

    HttpSessionConfiguration configuration;
    std::unique_ptr<CookieStore> ownCookies;
    // The store in use: ownCookies or the configured one; nullptr without cookie handling.
    CookieStore* cookies = nullptr;

    // Guards invalidated_, idle_ and inFlight_. It is not held during a transfer, so requests run
    // side by side and cancelAll can get in.
    mutable std::mutex mutex;

private:
    struct InFlight {
        std::unique_ptr<Channel> channel;
        // Atomic because the sending thread reads it in its loop and callbacks without holding the
        // mutex.
        std::atomic<bool> cancelled{false};
    };

    // Holds a channel for one request and keeps it visible to cancelAll().
    class Registration {
    public:
        explicit Registration(Impl& impl);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        InFlight& entry() { return entry_; }

    private:
        Impl& impl_;
        InFlight entry_;
    };

    void performHop(const HttpRequest& request, Hop& hop, InFlight& entry, const std::string& method,
                    const HttpHeaders& headers, bool leftOrigin, bool hasBody, SteadyClock::time_point deadline);

    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user);
    static void unlockShare(CURL*, curl_lock_data data, void* user);

    CURLSH* share_ = nullptr;
    // One mutex for each kind of shared data, so a DNS lookup in one transfer does not wait for
    // TLS session access in another.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
    // libcurl keeps the pointer to such a list and does not copy it, so both lists belong to the
    // session and live as long as its transfers.
    Slist resolve_;
    Slist connectTo_;

    std::condition_variable drained_;
    bool invalidated_ = false;
    std::vector<std::unique_ptr<Channel>> idle_;
    std::set<InFlight*> inFlight_;

    friend class HttpSession;
};

HttpSession::Impl::Impl(HttpSessionConfiguration config) : configuration(std::move(config)) {
    initialiseCurlOnce();
    // A configured store is borrowed and must outlive the session; otherwise the session creates
    // one and owns it. Without cookie handling `cookies` stays null, even when a store was
    // configured.
    if (configuration.handlesCookies && configuration.cookieStore != nullptr) {
        cookies = configuration.cookieStore;
    } else if (configuration.handlesCookies) {
        ownCookies = std::make_unique<CookieStore>(configuration.cookieDates);
        cookies = ownCookies.get();
    }
    for (const auto& entry : configuration.resolve) append(resolve_, entry);
    for (const auto& entry : configuration.connectTo) append(connectTo_, entry);
    share_ = curl_share_init();
    if (share_ == nullptr) throw std::bad_alloc();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    // Transfers on different channels share resolved names and TLS sessions, so a new connection
    // can skip a lookup or shorten its handshake. Connections themselves stay with their channel's
    // multi handle.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// Cancels what is running and waits for it, since running requests use this object's members. It
// must not run on a thread that is inside send, for example from a progress callback: the wait
// would then be for itself.
HttpSession::Impl::~Impl() {
    {
        std::unique_lock lock(mutex);
        invalidated_ = true;
        for (InFlight* entry : inFlight_) {
            entry->cancelled = true;
            curl_multi_wakeup(entry->channel->multi);
        }
        // The wait releases the mutex, which the Registration destructors need in order to leave
        // the set.
        drained_.wait(lock, [&] { return inFlight_.empty(); });
        idle_.clear();
    }
    // Comes last because libcurl refuses to free a share object that an easy handle still uses.
    curl_share_cleanup(share_);
}

void HttpSession::Impl::lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->shareLocks_[static_cast<std::size_t>(data)].lock();
}

void HttpSession::Impl::unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->shareLocks_[static_cast<std::size_t>(data)].unlock();
}

// The invalidated test and the insertion happen under one lock. A request therefore either sees
// the invalidation and throws, or is already in the set when cancelAll walks it; none can slip
// between the two.
HttpSession::Impl::Registration::Registration(Impl& impl) : impl_(impl) {
    std::lock_guard lock(impl_.mutex);
    if (impl_.invalidated_) {
        throw HttpTransportError(Kind::invalidated, "the network session was invalidated; a new session is needed");
    }
    if (!impl_.idle_.empty()) {
        // Taken from the back, so the channel returned last is reused first and its connections
        // are the likeliest to be still open.
        entry_.channel = std::move(impl_.idle_.back());
        impl_.idle_.pop_back();
    } else {
        entry_.channel = std::make_unique<Channel>();
    }
    impl_.inFlight_.insert(&entry_);
}

// Runs however send ends, by return or by exception. Leaving the set and giving the channel away
// happen under one lock, so cancelAll cannot meet an entry whose channel is gone. Once the session
// is invalidated, the channel is destroyed instead of pooled.
HttpSession::Impl::Registration::~Registration() {
    std::lock_guard lock(impl_.mutex);
    impl_.inFlight_.erase(&entry_);
    if (!impl_.invalidated_ && impl_.idle_.size() < maxIdleChannels) {
        impl_.idle_.push_back(std::move(entry_.channel));
    } else {
        entry_.channel.reset();
    }
    // Notified with the mutex still held: the destructor waiting on it cannot go on and destroy
    // the condition variable before this call is over.
    impl_.drained_.notify_all();
}

// Returns without waiting for the requests; each ends on its own thread with a CancellationError.
// The flag is set before the wake-up so that the woken loop finds it.
void HttpSession::Impl::cancelAll() {
    std::lock_guard lock(mutex);
    invalidated_ = true;
    for (InFlight* entry : inFlight_) {
        entry->cancelled = true;
        curl_multi_wakeup(entry->channel->multi);
    }
    idle_.clear();
}

// Running requests are left to finish, and their channels are destroyed as they come back. New
// requests are refused from here on.
void HttpSession::Impl::finishTasksAndInvalidate() {
    std::lock_guard lock(mutex);
    invalidated_ = true;
    idle_.clear();
}

// Runs one request to its final answer. The body file is opened and measured before a channel is
// taken, so a bad body fails without using the pool. Each pass of the loop then performs one hop
// and either returns its answer, throws, or prepares URL, method and headers for the next.
HttpResponse HttpSession::Impl::send(const HttpRequest& request) {
    if (!isMethodToken(request.method)) throw std::invalid_argument("invalid HTTP method");
    checkCancellation();

    UploadSource upload;
    bool hasBody = false;
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&request.body)) {
        upload.memory = bytes;
        upload.length = bytes->size();
        hasBody = true;
    } else if (const auto* fileBody = std::get_if<HttpFileBody>(&request.body)) {
        upload.file = openForReading(fileBody->path);
        upload.filePath = fileBody->path;
        struct stat info {};
        if (::fstat(upload.file.get(), &info) != 0) {
            throw fs::filesystem_error("cannot inspect the body file", fileBody->path,
                                       std::error_code(errno, std::generic_category()));
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        // The offset is compared with the size first, so size - offset cannot wrap. For a file of
        // 1,000 bytes and an offset of 400, a length of 600 is accepted and 601 is refused.
        if (!S_ISREG(info.st_mode) || fileBody->offset > size ||
            (fileBody->length && *fileBody->length > size - fileBody->offset)) {
            throw fs::filesystem_error("the body range lies outside the file", fileBody->path,
                                       std::make_error_code(std::errc::invalid_argument));
        }
        upload.fileStart = fileBody->offset;
        upload.length = fileBody->length.value_or(size - fileBody->offset);
        hasBody = true;
    }

    Registration registration(*this);
    InFlight& entry = registration.entry();
    const std::stop_token token = currentStopToken();
    CURLM* multi = entry.channel->multi;
    // Declared after the registration and so destroyed before it: the callback's destructor waits
    // for a call running on another thread, and the multi handle it wakes is still ours until
    // then.
    std::stop_callback wake(token, [multi] { curl_multi_wakeup(multi); });
    if (token.stop_requested()) throw CancellationError();

    // Fixed once for the whole request, so a chain of redirects shares one time budget. The idle
    // limit in performHop starts afresh with each hop.
    const auto deadline = SteadyClock::now() + configuration.resourceTimeout;
    Url current = request.url;
    std::string method = request.method;
    HttpHeaders headers = request.headers;
    bool leftOrigin = false;

    for (int redirects = 0;; ++redirects) {
        Hop hop(current);
        hop.method = method;
        hop.maxBodyBytes = request.maxBodyBytes;
        hop.followRedirects =
            request.redirects == RedirectPolicy::follow || request.redirects == RedirectPolicy::followAllowed;
        if (request.redirects == RedirectPolicy::followAllowed) hop.redirectAllowed = &request.redirectAllowed;
        hop.headersOnly = request.headersOnly;
        hop.answerCheck = &request.answerCheck;
        hop.download = &request.download;
        hop.cookies = cookies;
        hop.onProgress = &request.onProgress;
        hop.cancelled = &entry.cancelled;
        hop.token = token;
        // A 307 or 308 sends the same body again, so reading has to restart at its beginning.
        upload.position = 0;
        hop.upload = &upload;

        performHop(request, hop, entry, method, headers, leftOrigin, hasBody, deadline);

        HttpResponse response(current);
        response.status = hop.status;
        response.headers = std::move(hop.headers);
        response.body = std::move(hop.body);
        response.bodyTruncated = hop.bodyTruncated;
        if (hop.sink == Hop::Sink::file) {
            response.bodyInFile = true;
            response.fileOffset = hop.fileOffset;
            response.fileBytes = hop.fileBytes;
        }

        const auto location = response.headers.value("Location");
        // A redirect status without a Location leads nowhere and is returned as an ordinary
        // answer, whatever the policy.
        if (!isRedirectStatus(response.status) || !location) return response;

        std::optional<Url> target = std::move(hop.redirectTarget);
        switch (request.redirects) {
            case RedirectPolicy::followAllowed:
                // finishHeaders has already asked the predicate, and the body was kept or
                // discarded accordingly. Its result is reused, so the predicate is not called
                // twice for one answer.
                if (hop.willFollow) break;
                response.redirectLocation = std::move(target);
                return response;
            case RedirectPolicy::returnRedirect:
                response.redirectLocation = std::move(target);
                return response;
            case RedirectPolicy::refuse:
                throw HttpTransportError(Kind::redirectRefused,
                                         describe(method, current,
                                                  "redirect (HTTP " + std::to_string(response.status) + ") refused"));
            case RedirectPolicy::follow:
                break;
        }
        if (!target) {
            throw HttpTransportError(Kind::redirectRefused,
                                     describe(method, current, "redirect to a location that is not an http(s) URL"));
        }
        // Counts redirects already followed. With maxRedirects at 2, requests go to the first URL
        // and two targets, and a third redirect throws.
        if (redirects >= configuration.maxRedirects) {
            throw HttpTransportError(Kind::tooManyRedirects, describe(method, request.url, "too many redirects"));
        }
        // A 303 turns every method but HEAD into GET; 301 and 302 do so for POST alone. A PUT
        // answered with 302 stays a PUT with its body, and 307 and 308 change nothing.
        const bool becomesGet = (response.status == 303 && method != "HEAD") ||
                                ((response.status == 301 || response.status == 302) && method == "POST");
        if (becomesGet) {
            method = "GET";
            hasBody = false;
            // These fields described the body that is no longer sent.
            headers.remove("Content-Type");
            headers.remove("Content-Length");
        }
        // Compared with the first URL, not the previous hop, and not set back: after a detour over
        // another origin, the caller's credentials stay out even if a later hop returns to the
        // first one.
        if (!target->sameOrigin(request.url)) leftOrigin = true;
        current = std::move(*target);
    }
}

// Runs one transfer on the channel's handles and fills `hop`. It sets up the easy handle from
// scratch, drives the multi handle until the transfer ends, is cancelled or stalls, detaches the
// handle, and only then turns the outcome into a return or an exception.
void HttpSession::Impl::performHop(const HttpRequest& request, Hop& hop, InFlight& entry, const std::string& method,
                                   const HttpHeaders& headers, bool leftOrigin, bool hasBody,
                                   SteadyClock::time_point deadline) {
    CURL* easy = entry.channel->easy;
    CURLM* multi = entry.channel->multi;
    // Clears the options of the previous use, among them pointers to a Hop that no longer exists.
    // Open connections belong to the multi handle and survive.
    curl_easy_reset(easy);

    auto idleLimit = request.timeout.value_or(configuration.requestTimeout);
    if (configuration.requestTimeoutLimit) idleLimit = std::min(idleLimit, *configuration.requestTimeoutLimit);
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Must throw rather than pass the value on: to libcurl a time-out of 0 means no limit at all.
    if (remaining.count() <= 0) {
        throw HttpTransportError(Kind::timedOut, describe(method, hop.url, "the resource time-out passed"));
    }

    Slist fields;
    std::vector<std::string> cookieParts;
    bool hasContentType = false;
    bool hasExpect = false;
    for (const auto& [name, value] : headers.fields()) {
        if (leftOrigin && isCredentialField(name)) continue;
        if (HttpHeaders::namesEqual(name, "Content-Length")) continue;  // libcurl counts the body itself
        if (HttpHeaders::namesEqual(name, "Cookie")) {
            // The caller's cookies are set aside to be merged with the stored ones, so that a
            // single Cookie line goes out: "a=1" from the caller and "b=2" from the store give
            // "Cookie: a=1; b=2".
            if (!value.empty()) cookieParts.push_back(value);
            continue;
        }
        hasContentType = hasContentType || HttpHeaders::namesEqual(name, "Content-Type");
        hasExpect = hasExpect || HttpHeaders::namesEqual(name, "Expect");
        // libcurl's list syntax: "Name;" sends the field with an empty value, whereas "Name:" with
        // nothing after it would remove the field.
        append(fields, value.empty() ? name + ";" : name + ": " + value);
    }
    if (cookies) {
        if (auto stored = cookies->cookieHeaderFor(hop.url)) cookieParts.push_back(*stored);
    }
    if (!cookieParts.empty()) {
        std::string cookieLine = "Cookie: ";
        for (std::size_t i = 0; i < cookieParts.size(); ++i) {
            if (i > 0) cookieLine += "; ";
            cookieLine += cookieParts[i];
        }
        append(fields, cookieLine);
    }
    // libcurl sends its form type with every POST-style request, an empty PUT, POST or PATCH too;
    // a request says its own type or has none.
    const bool postStyle = hasBody || method == "POST" || method == "PUT" || method == "PATCH";
    if (postStyle && !hasContentType) append(fields, "Content-Type:");
    // The empty form suppresses the "Expect: 100-continue" libcurl may add to uploads, which can
    // cost a wait for the interim answer. A caller's own Expect field is left as given.
    if (!hasExpect) append(fields, "Expect:");

    std::array<char, CURL_ERROR_SIZE> errorText{};
    const std::string urlText = hop.url.toString();
    curl_easy_setopt(easy, CURLOPT_URL, urlText.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // send follows redirects itself; if libcurl did so, the policy, the cookie store and the
    // credential filter would be bypassed.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText.data());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob caBlob{};
    if (configuration.caCertificatesPem) {
        caBlob.data = const_cast<char*>(configuration.caCertificatesPem->data());
        caBlob.len = configuration.caCertificatesPem->size();
        caBlob.flags = CURL_BLOB_COPY;
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &caBlob);
        // The directory is cleared as well, so that the configured certificates replace the
        // default ones instead of adding to them.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    } else if (configuration.caCertificatesFile) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, configuration.caCertificatesFile->c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (resolve_) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_.get());
    if (connectTo_) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo_.get());
    // The pattern "*" matches every host, which switches off the proxies libcurl would take from
    // environment variables.
    if (!configuration.useEnvironmentProxy) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // A proxy's reply to CONNECT (its status, its fields, any Set-Cookie) is not the server's
    // answer: it must never reach the header callback.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, configuration.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields.get());
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    // At least 1 ms, because 0 would select libcurl's own default for connecting. The shorter of
    // the idle limit and the time left applies.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, std::min(idleLimit, remaining).count())));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
    // libcurl silently resends a request whose reused connection turns out dead; for a request
    // that is not idempotent that could act twice on the server, so it gets a connection of its own.
    if (method == "POST" || method == "PATCH") curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

    const bool bodyMethod = method == "POST" || method == "PUT" || method == "PATCH";
    if (hasBody) {
        // POST mode is used for any method with a body, since it reads from the callback with a
        // known length; CURLOPT_CUSTOMREQUEST then replaces just the verb, for example with PUT.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.upload->length));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &onUploadRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, &hop);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &onUploadSeek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, &hop);
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (bodyMethod) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The empty string gives a body of zero bytes. Without it libcurl would ask its read
        // callback for data, which by default reads standard input.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        throw HttpTransportError(Kind::other, describe(method, hop.url, "cannot start the transfer"));
    }
    bool stopped = false;
    bool idleExpired = false;
    CURLcode result = CURLE_OK;
    hop.lastActivity = SteadyClock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // No transfer is running any more, so its result waits in the message queue; this is where
        // a failure such as a refused connection becomes known.
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        if (hop.stopRequested()) {
            stopped = true;
            break;
        }
        const auto idleFor = SteadyClock::now() - hop.lastActivity;
        if (idleFor >= idleLimit) {
            idleExpired = true;
            break;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(idleLimit - idleFor);
        // Sleeps until there is socket activity, a wake-up or the time is up, for at most a
        // second. The added millisecond makes up for the cast rounding down: with 0.4 ms left,
        // `wait` is 0, and a poll of 0 would spin.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<std::int64_t>(wait.count() + 1, 1, 1000)),
                        nullptr);
    }
    // Done on every way out of the loop and before anything is thrown, so the channel goes back to
    // the pool without a half-finished transfer.
    curl_multi_remove_handle(multi, easy);
    curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);

    // First, because a callback that failed also left a libcurl error in `result`; the caller
    // should get the original exception, such as the one from its own answer check.
    if (hop.error) std::rethrow_exception(hop.error);
    // A stop can be noticed by the loop or by the progress callback. In the second case libcurl
    // reports an aborted callback, which has to become a cancellation and not a transport error.
    if (stopped || (result == CURLE_ABORTED_BY_CALLBACK && hop.stopRequested())) throw CancellationError();
    if (idleExpired) {
        throw HttpTransportError(Kind::timedOut,
                                 describe(method, hop.url,
                                          "no data for " + std::to_string(idleLimit.count()) + " ms"),
                                 CURLE_OPERATION_TIMEDOUT);
    }
    // The callbacks returned 0 on purpose after the headers or after the kept start of an error
    // body, so this write error is a complete result.
    if (result == CURLE_WRITE_ERROR && (hop.stoppedAfterHeaders || hop.bodyTruncated)) return;
    if (result != CURLE_OK) {
        long proxyStatus = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
        // A status outside 2xx from CONNECT means that the proxy answered and the server was not
        // reached, so it is reported as a failed connection with the proxy's status.
        if (proxyStatus != 0 && (proxyStatus < 200 || proxyStatus > 299)) {
            throw HttpTransportError(Kind::cannotConnect,
                                     describe(method, hop.url,
                                              "the proxy refused the tunnel (HTTP " + std::to_string(proxyStatus) + ")"),
                                     result);
        }
        // The error buffer holds details of this transfer when libcurl wrote any; the general text
        // for the code is the fallback.
        const std::string text = errorText[0] != '\0' ? std::string(errorText.data()) : curl_easy_strerror(result);
        throw HttpTransportError(kindFor(result), describe(method, hop.url, text), result);
    }
    // libcurl may call a transfer successful although no blank line ended a final answer's header.
    // Without this test send would return a response with missing fields.
    if (!hop.headersComplete) {
        throw HttpTransportError(Kind::connectionLost, describe(method, hop.url, "no complete answer"));
    }
}

HttpSession::HttpSession(HttpSessionConfiguration configuration)
    : impl_(std::make_unique<Impl>(std::move(configuration))) {}

// Defined here, where Impl is complete, because destroying the unique_ptr needs the full type.
HttpSession::~HttpSession() = default;

const HttpSessionConfiguration& HttpSession::configuration() const { return impl_->configuration; }

// The session or the configuration's owner keeps ownership. A store the session made itself is
// gone with the session, so the pointer must not be kept longer.
CookieStore* HttpSession::cookieStore() const { return impl_->cookies; }

HttpResponse HttpSession::send(const HttpRequest& request) { return impl_->send(request); }

void HttpSession::cancelAll() { impl_->cancelAll(); }

void HttpSession::finishTasksAndInvalidate() { impl_->finishTasksAndInvalidate(); }

bool HttpSession::isInvalidated() const {
    // Takes the mutex since another thread may be invalidating the session. The answer can be out
    // of date at once, so a send after a false result may still throw.
    std::lock_guard lock(impl_->mutex);
    return impl_->invalidated_;
}

}  // namespace kestrune
