/*
 * Serves downloads in two steps: an authenticated route answers with a redirect to a freshly
 * signed media URL, and the media route checks that URL's token before it streams the item's
 * bytes. Both steps take scripted answers from queues, so a test can make one request misbehave
 * and let the next succeed. Tokens, scripts and the range switch share one mutex, while items and
 * their contents live in the library state. A MediaAnswer merely describes a deviation; serveMedia
 * turns it into status, headers and a wrapped body stream.
 */
#include "support/ZorvaneDownloadRoutes.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <random>
#include <regex>

namespace kestrune::testing {

namespace {

constexpr std::uint64_t signedURLLifetimeSeconds = 3600;
constexpr std::size_t fillerPiece = 64 * 1024;

// Each byte becomes two digits, high half first, so 16 bytes give 32 characters. The generator is
// per thread and needs no lock.
std::string randomHex(std::size_t bytes) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = static_cast<unsigned>(generator() & 0xFF);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::uint64_t secondsNow() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The start N of "bytes=N-"; any other form is not a range this server serves.
std::optional<std::uint64_t> openRangeStart(const std::optional<std::string>& header) {
    if (!header || header->rfind("bytes=", 0) != 0 || header->back() != '-') return std::nullopt;
    // The checks above leave at least the seven characters of "bytes=-", so the length cannot
    // wrap. For "bytes=100-" it is 10 - 7 = 3, which picks out "100"; for "bytes=-" it is 0 and
    // the empty text is refused below.
    const std::string digits = header->substr(6, header->size() - 7);
    // Nineteen digits at most, since even nineteen nines fit into 64 bits and stoull cannot
    // overflow. The cast keeps isdigit defined for characters with a negative value.
    if (digits.empty() || digits.size() > 19 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    return std::stoull(digits);
}

// The item's bytes from `offset`, followed by `extra` filler bytes, all declared.
TestBodyStream itemBytesThenFiller(const ZorvaneItemContent& content, std::uint64_t offset, std::uint64_t extra) {
    // The offset must not exceed the item's size, or this subtraction wraps. serveMedia keeps to
    // that by answering 416 first.
    const std::uint64_t itemPart = content.size - offset;
    TestBodyStream stream = TestBodyStream::fileRange(content.path, offset, itemPart);
    if (extra == 0) return stream;
    stream.declaredLength = itemPart + extra;
    // Positions count from the start of this body, not of the item. With a 100-byte item, offset
    // 40 and 10 extra bytes, itemPart is 60: positions 0 to 59 come from the file, 60 to 69 are
    // filler, and 70 ends the body.
    stream.produce = [inner = stream.produce, itemPart, extra](std::uint64_t at, TestBodyWriter& out) {
        if (at < itemPart) {
            const TestBodyStep step = inner(at, out);
            // The end of the file part is reported as more, otherwise the body would stop before
            // the filler.
            return step == TestBodyStep::end ? TestBodyStep::more : step;
        }
        if (at >= itemPart + extra) return TestBodyStep::end;
        // The last piece is cut to what remains: 100000 extra bytes go out as 65536 and then
        // 34464.
        const std::string filler(static_cast<std::size_t>(std::min<std::uint64_t>(fillerPiece, itemPart + extra - at)),
                                 'x');
        return out.write(filler) ? TestBodyStep::more : TestBodyStep::drop;
    };
    return stream;
}

// A header without a value is removed rather than sent empty. serveMedia calls this after setting
// its own headers, so a script can override or strip those.
void applyHeaders(const MediaAnswer& answer, TestResponse& response) {
    for (const auto& [name, value] : answer.headers) {
        if (value) {
            response.headers.set(name, *value);
        } else {
            response.headers.remove(name);
        }
    }
}

}  // namespace

MediaAnswer MediaAnswer::answer(int statusCode) {
    MediaAnswer result;
    result.status = statusCode;
    return result;
}

MediaAnswer MediaAnswer::truncatedAfter(std::uint64_t bodyBytes) { return sound().andTruncatedAfter(bodyBytes); }

MediaAnswer MediaAnswer::rangeIgnored() {
    MediaAnswer result;
    result.ignoreRange = true;
    return result;
}

MediaAnswer MediaAnswer::withContentRange(ContentRange variant) {
    MediaAnswer result;
    result.contentRange = variant;
    return result;
}

MediaAnswer MediaAnswer::withHeader(std::string name, std::optional<std::string> value) {
    return sound().andHeader(std::move(name), std::move(value));
}

MediaAnswer MediaAnswer::longerBy(std::uint64_t bytes) {
    MediaAnswer result;
    result.extraBytes = bytes;
    return result;
}

MediaAnswer MediaAnswer::neverEnding() {
    MediaAnswer result;
    result.endless = true;
    return result;
}

MediaAnswer MediaAnswer::redirectedElsewhere() {
    MediaAnswer result;
    result.redirectElsewhere = true;
    return result;
}

MediaAnswer MediaAnswer::paced(std::size_t pieceBytes, std::function<void()> beforePiece) {
    MediaAnswer result;
    result.pieceBytes = pieceBytes;
    result.beforePiece = std::move(beforePiece);
    return result;
}

MediaAnswer MediaAnswer::heldAfterFirstPiece(std::size_t pieceBytes, std::shared_ptr<TestGate> gate) {
    // The counter is shared, because copying the answer or its function must not start a new
    // count. An answer that repeats for several requests therefore holds only once over all of
    // them.
    auto pieces = std::make_shared<std::atomic<int>>(0);
    return paced(pieceBytes, [gate = std::move(gate), pieces] {
        // The old value is 0 before the first piece and 1 before the second, so one piece goes out
        // and the second waits at the gate; later pieces do not stop. The result of pass() is
        // ignored, so a closed gate lets the body continue just as a released one does.
        if ((*pieces)++ == 1) gate->pass();
    });
}

MediaAnswer MediaAnswer::andHeader(std::string name, std::optional<std::string> value) const {
    // Works on a copy, so deviations can be chained, as in longerBy(10).andTruncatedAfter(5),
    // without changing the answer they start from.
    MediaAnswer result = *this;
    result.headers.emplace_back(std::move(name), std::move(value));
    return result;
}

MediaAnswer MediaAnswer::andTruncatedAfter(std::uint64_t bodyBytes) const {
    MediaAnswer result = *this;
    result.dropAfter = bodyBytes;
    return result;
}

ZorvaneDownloadRoutes::ZorvaneDownloadRoutes(ZorvaneTestServer& server, ZorvaneLibraryServerState& library)
    : server_(server), library_(library), mount_(server.http()) {
    const auto registering = mount_.registering();
    server_.authenticatedRoute(
        "GET", std::string(authorizationPattern),
        [this](const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response) {
            authorize(session, request, response);
        });
    // This route gets no session: the token in the URL is all that admits a request, as with a
    // signed link to a separate media host. Both handlers capture this object, so it must live as
    // long as they can be called.
    server_.http().routeOn(std::string(HttpsTestServer::mediaHost), "GET", std::string(mediaPattern),
                           [this](const TestRequest& request, TestResponse& response) { serveMedia(request, response); });
}

nlohmann::json ZorvaneDownloadRoutes::addItem(const std::string& spaceID, const std::string& itemID,
                                              std::string_view bytes, const std::string& name) {
    // The content is stored first, because the record takes its size from it.
    const ZorvaneItemContent content = server_.contentStore().addBytes(bytes);
    nlohmann::json record = {{"id", itemID},          {"kind", "photo"},
                             {"name", name},          {"original_name", name},
                             {"mime", "image/heic"},  {"size", content.size},
                             {"media_type", "still"}, {"space_id", spaceID}};
    library_.addItem(spaceID, record);
    // authorize needs both the record and the content, so until this call the item is answered
    // with 404.
    library_.setItemContent(itemID, content);
    return record;
}

Url ZorvaneDownloadRoutes::signedURL(const std::string& itemID) {
    std::lock_guard lock(mutex_);
    return signedURLLocked(itemID);
}

// The caller must hold mutex_. authorize already does when it signs a URL, which is why it cannot
// use signedURL().
Url ZorvaneDownloadRoutes::signedURLLocked(const std::string& itemID) {
    const std::string token = randomHex(16);
    const std::uint64_t expires = secondsNow() + signedURLLifetimeSeconds;
    // The expiry is kept with the token because serveMedia compares it with the one in the query,
    // so a URL with a changed expiry is refused.
    tokens_[token] = Token{itemID, expires, false};
    return server_.http()
        .mediaOrigin()
        .resolve("/media/original")
        .appendingPathSegment(itemID)
        .appendingQueryItem("expires", std::to_string(expires))
        .appendingQueryItem("token", token);
}

void ZorvaneDownloadRoutes::expireSignedURLs() {
    std::lock_guard lock(mutex_);
    // Tokens are marked one by one, so a URL signed after this call works again.
    for (auto& [token, entry] : tokens_) entry.expired = true;
}

void ZorvaneDownloadRoutes::setRangeSupport(bool supported) {
    std::lock_guard lock(mutex_);
    rangeSupport_ = supported;
}

// Replaces whatever is left of an earlier script. Two answers A and B are served as A, B, B and so
// on with repeatLast, and otherwise as A, B and then the regular signed redirect. scriptMedia
// follows the same scheme, with an undisturbed download as its default.
void ZorvaneDownloadRoutes::scriptAuthorization(std::vector<DownloadAuthorizationAnswer> answers, bool repeatLast) {
    std::lock_guard lock(mutex_);
    authorizationScript_.assign(answers.begin(), answers.end());
    repeatLastAuthorization_ = repeatLast;
}

void ZorvaneDownloadRoutes::scriptMedia(std::vector<MediaAnswer> answers, bool repeatLast) {
    std::lock_guard lock(mutex_);
    mediaScript_.assign(answers.begin(), answers.end());
    repeatLastMedia_ = repeatLast;
}

void ZorvaneDownloadRoutes::authorize(const ZorvaneTestServer::Session&, const TestRequest& request,
                                      TestResponse& response) {
    const std::string& itemID = request.captures.at(0);
    // Checked before the script is touched, so a request for an unknown item uses up no scripted
    // answer.
    if (!library_.hasItem(itemID) || !library_.itemContent(itemID)) {
        response.setJson({{"detail", {{"message", "Item not found."}, {"code", "not_found"}}}}, 404);
        return;
    }
    std::lock_guard lock(mutex_);
    DownloadAuthorizationAnswer answer = DownloadAuthorizationAnswer::signedRedirect;
    if (!authorizationScript_.empty()) {
        answer = authorizationScript_.front();
        if (authorizationScript_.size() > 1 || !repeatLastAuthorization_) authorizationScript_.pop_front();
    }
    // A valid URL is signed whatever the answer is. The faulty redirects reuse its path and query,
    // so they differ from the proper target just in scheme, user info or host, and a client that
    // refuses them does so for that reason alone.
    const Url signedMedia = signedURLLocked(itemID);
    const std::string pathAndQuery = signedMedia.path() + "?" + signedMedia.query().value_or("");
    const std::string port = ":" + std::to_string(server_.http().port());
    switch (answer) {
        case DownloadAuthorizationAnswer::signedRedirect:
            return response.redirect(signedMedia.toString(), 302);
        case DownloadAuthorizationAnswer::okWithoutRedirect:
            return response.setJson({{"id", itemID}, {"ready", true}});
        case DownloadAuthorizationAnswer::notModified:
            response.status = 304;
            return;
        case DownloadAuthorizationAnswer::toPlainHttp:
            return response.redirect("http://" + std::string(HttpsTestServer::mediaHost) + port + pathAndQuery, 302);
        case DownloadAuthorizationAnswer::withUserInfo:
            return response.redirect("https://user:secret@" + std::string(HttpsTestServer::mediaHost) + port +
                                         pathAndQuery,
                                     302);
        case DownloadAuthorizationAnswer::toElsewhere:
            return response.redirect("https://" + std::string(HttpsTestServer::elsewhereHost) + port + pathAndQuery,
                                     302);
        case DownloadAuthorizationAnswer::toDefaultHost:
            return response.redirect("https://" + std::string(HttpsTestServer::originHost) + port + pathAndQuery, 302);
    }
}

// The order of the checks decides what a request costs: a refused token leaves the media script as
// it was, while an item without content has already taken an answer from it. After that an
// elsewhere redirect wins over a scripted status, and both win over the settings for the body.
void ZorvaneDownloadRoutes::serveMedia(const TestRequest& request, TestResponse& response) {
    const std::string& itemID = request.captures.at(0);
    const auto token = request.param("token");
    const auto expires = request.param("expires");
    MediaAnswer answer;
    bool rangeSupport = true;
    {
        std::lock_guard lock(mutex_);
        const auto found = token ? tokens_.find(*token) : tokens_.end();
        // A token opens just the item it was signed for. A missing expiry compares unequal and so
        // fails like a wrong one, and a URL whose expiry equals the current second has already
        // lapsed.
        const bool valid = found != tokens_.end() && found->second.itemID == itemID && !found->second.expired &&
                           expires == std::to_string(found->second.expires) && found->second.expires > secondsNow();
        if (!valid) {
            response.setJson({{"detail", {{"message", "The link is invalid or has expired."}, {"code", "forbidden"}}}},
                             403);
            return;
        }
        if (!mediaScript_.empty()) {
            answer = mediaScript_.front();
            if (mediaScript_.size() > 1 || !repeatLastMedia_) mediaScript_.pop_front();
        }
        rangeSupport = rangeSupport_;
    }
    const auto content = library_.itemContent(itemID);
    if (!content) {
        response.setJson({{"detail", {{"message", "Item not found."}, {"code", "not_found"}}}}, 404);
        return;
    }
    if (answer.redirectElsewhere) {
        // Path and query are kept, so the token travels along to the other host. The answer's
        // extra headers are not applied to this redirect.
        const std::string target = request.query.empty() ? request.path : request.path + "?" + request.query;
        response.redirect(server_.http().elsewhereOrigin().resolve(target).toString(), 302);
        return;
    }
    // A scripted status replaces the body with a short JSON message, so filler, truncation and
    // pacing have no effect here; scripted headers still do.
    if (answer.status) {
        response.setJson({{"detail", {{"message", "Media answer " + std::to_string(*answer.status) + "."}}}},
                         *answer.status);
        applyHeaders(answer, response);
        return;
    }

    const std::uint64_t length = content->size;
    response.headers.set("Content-Type", "application/octet-stream");
    response.headers.set("X-Zorvane-Original-Bytes", std::to_string(length));
    response.headers.set("X-Zorvane-SHA256", content->sha256);
    if (rangeSupport) response.headers.set("Accept-Ranges", "bytes");

    std::uint64_t from = 0;
    // Without a usable start the whole item follows with status 200. Switching range support off
    // also withholds Accept-Ranges above, whereas ignoreRange still advertises ranges and then
    // disregards the one sent.
    const auto start = rangeSupport && !answer.ignoreRange ? openRangeStart(request.headers.value("Range")) : std::nullopt;
    if (start) {
        if (*start >= length) {
            response.status = 416;
            response.headers.set("Content-Range", "bytes */" + std::to_string(length));
            applyHeaders(answer, response);
            return;
        }
        from = *start;
        response.status = 206;
        const std::string last = std::to_string(length - 1);
        const std::string total = std::to_string(length);
        std::optional<std::string> contentRange = "bytes " + std::to_string(from) + "-" + last + "/" + total;
        if (answer.contentRange) {
            switch (*answer.contentRange) {
                case MediaAnswer::ContentRange::otherStart:
                    contentRange = "bytes " + std::to_string(from + 1) + "-" + last + "/" + total;
                    break;
                case MediaAnswer::ContentRange::endBeforeStart:
                    // At start 0 the unsigned from - 1 would wrap to a huge number, so a fixed
                    // reversed range is used instead.
                    contentRange = from > 0 ? "bytes " + std::to_string(from) + "-" + std::to_string(from - 1) + "/" + total
                                            : "bytes 1-0/" + total;
                    break;
                case MediaAnswer::ContentRange::otherTotal:
                    contentRange = "bytes " + std::to_string(from) + "-" + last + "/" + std::to_string(length + 1);
                    break;
                case MediaAnswer::ContentRange::starTotal:
                    contentRange = "bytes " + std::to_string(from) + "-" + last + "/*";
                    break;
                case MediaAnswer::ContentRange::missing:
                    contentRange.reset();
                    break;
            }
        }
        if (contentRange) response.headers.set("Content-Range", *contentRange);
    } else {
        response.status = 200;
    }

    // Each step wraps the stream of the step before, so settings combine and truncation is applied
    // to the body with its filler.
    TestBodyStream stream = itemBytesThenFiller(*content, from, answer.extraBytes);
    if (answer.endless) stream = stream.endless().chunked();
    if (answer.dropAfter) stream = stream.droppedAfter(*answer.dropAfter);
    if (answer.pieceBytes) stream = stream.paced(*answer.pieceBytes, answer.beforePiece);
    response.stream = std::move(stream);
    // Done last, so scripted headers also win over the Content-Range set above.
    applyHeaders(answer, response);
}

std::vector<TestRequest> ZorvaneDownloadRoutes::authorizationRequests() const {
    std::vector<TestRequest> found;
    // The pattern that registered the route also filters the log, so the two cannot drift apart.
    // It has to match the whole path.
    const std::regex pattern{std::string(authorizationPattern)};
    for (auto& request : server_.http().requests()) {
        if (request.method == "GET" && std::regex_match(request.path, pattern)) found.push_back(std::move(request));
    }
    return found;
}

std::vector<TestRequest> ZorvaneDownloadRoutes::mediaRequests() const {
    std::vector<TestRequest> found;
    const std::regex pattern{std::string(mediaPattern)};
    for (auto& request : server_.http().requests()) {
        // Neither method nor host is checked. A request that followed an elsewhere redirect keeps
        // its path, so it is listed here as well as in elsewhereRequests().
        if (std::regex_match(request.path, pattern)) found.push_back(std::move(request));
    }
    return found;
}

std::vector<std::optional<std::string>> ZorvaneDownloadRoutes::mediaRanges() const {
    std::vector<std::optional<std::string>> ranges;
    // One entry per request, empty where no Range was sent: a download resumed at byte 40 reads as
    // none, then "bytes=40-".
    for (const auto& request : mediaRequests()) ranges.push_back(request.headers.value("Range"));
    return ranges;
}

std::vector<TestRequest> ZorvaneDownloadRoutes::elsewhereRequests() const {
    std::vector<TestRequest> found;
    for (auto& request : server_.http().requests()) {
        // Any path and method counts, so an empty result shows that the client sent nothing to
        // that host.
        if (request.host == HttpsTestServer::elsewhereHost) found.push_back(std::move(request));
    }
    return found;
}

}  // namespace kestrune::testing
