/*
 * Serves item originals from memory, whole or by byte range, and can bend single answers in ways a
 * client must cope with. serve() takes the original and the next scripted answer under mutex_,
 * then works out status, range and body without the lock. The kind of answer acts at different
 * stages: some kinds replace the range answer altogether, some change a header or the body, and
 * some change how the finished body is streamed.
 */
#include "support/ZorvaneMetadataMediaRoute.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

namespace kestrune::testing {

namespace {

// "bytes=a-b" with a ≤ b; any other form is not served as a range.
std::optional<std::pair<std::uint64_t, std::uint64_t>> closedRange(const std::optional<std::string>& header) {
    // Eighteen digits at most keep both numbers below 10^18, which fits 64 bits, so stoull cannot
    // throw out_of_range.
    static const std::regex form("bytes=([0-9]{1,18})-([0-9]{1,18})");
    std::smatch match;
    // The whole header has to match, so "bytes=5-", "bytes=-5" and lists of ranges give nullopt,
    // and serve() then sends the whole original.
    if (!header || !std::regex_match(*header, match, form)) return std::nullopt;
    const auto first = std::stoull(match[1]);
    const auto last = std::stoull(match[2]);
    if (first > last) return std::nullopt;
    return std::make_pair(first, last);
}

}  // namespace

ZorvaneMetadataMediaRoute::ZorvaneMetadataMediaRoute(HttpsTestServer& server) : server_(server), mount_(server) {
    const auto registering = mount_.registering();
    server_.routeOn(std::string(HttpsTestServer::mediaHost), "GET", pattern,
                    [this](const TestRequest& request, TestResponse& response) { serve(request, response); });
}

void ZorvaneMetadataMediaRoute::setOriginal(const std::string& itemID, std::string bytes) {
    setOriginal(itemID, std::make_shared<const std::string>(std::move(bytes)));
}

void ZorvaneMetadataMediaRoute::setOriginal(const std::string& itemID, std::shared_ptr<const std::string> bytes) {
    std::lock_guard lock(mutex_);
    // Replacing an entry does not disturb a request in progress, which holds its own shared_ptr. A
    // null pointer stored here is answered like an unknown item.
    originals_[itemID] = std::move(bytes);
}

Url ZorvaneMetadataMediaRoute::mediaURL(const std::string& itemID) const {
    // serve() picks the item by the path segment alone; exp and sig do not affect its answer.
    return server_.mediaOrigin()
        .resolve("/media/view")
        .appendingPathSegment(itemID)
        .appendingQueryItem("exp", "1900000000")
        .appendingQueryItem("sig", "c2lnbmVk");
}

void ZorvaneMetadataMediaRoute::script(std::vector<MetadataMediaAnswer> answers) {
    std::lock_guard lock(mutex_);
    script_.assign(answers.begin(), answers.end());
}

std::vector<TestRequest> ZorvaneMetadataMediaRoute::requests() const {
    std::vector<TestRequest> found;
    for (auto& request : server_.requests()) {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        if (request.path.rfind("/media/view/", 0) == 0) found.push_back(std::move(request));
    }
    return found;
}

void ZorvaneMetadataMediaRoute::serve(const TestRequest& request, TestResponse& response) {
    std::shared_ptr<const std::string> original;
    MetadataMediaAnswer answer;
    {
        std::lock_guard lock(mutex_);
        const auto found = originals_.find(request.captures.at(0));
        if (found != originals_.end()) original = found->second;
        // The scripted answer is used up even if the item turns out to be unknown and the request
        // ends in 404.
        if (!script_.empty()) {
            answer = script_.front();
            script_.pop_front();
        }
    }
    if (!original) return response.setJson({{"detail", "unknown item"}}, 404);
    const std::uint64_t total = original->size();
    using Kind = MetadataMediaAnswer::Kind;
    if (answer.kind == Kind::redirect) {
        return response.redirect("https://" + std::string(HttpsTestServer::elsewhereHost) + ":" +
                                 std::to_string(server_.port()) + request.path);
    }
    const auto range = closedRange(request.headers.value("Range"));
    if (!range || answer.kind == Kind::wholeBody) {
        response.status = 200;
        response.stream = TestBodyStream::bytes(*original);
        return;
    }
    // Also catches an empty original, where total is 0 and every range starts past the end; total
    // - 1 below therefore cannot wrap around.
    if (range->first >= total) {
        response.status = 416;
        response.headers.set("Content-Range", "bytes */" + std::to_string(total));
        return;
    }
    // As HTTP servers do, a range that runs past the end is served up to the end.
    const std::uint64_t first = range->first;
    // With total 10, "bytes=4-20" gives last 9, length 6 and the span "4-9".
    const std::uint64_t last = std::min<std::uint64_t>(range->second, total - 1);
    const std::uint64_t length = last - first + 1;
    const std::string span = std::to_string(first) + "-" + std::to_string(last);
    response.status = 206;
    response.headers.set("Content-Range", "bytes " + span + "/" + std::to_string(total));
    std::string body = original->substr(first, length);
    switch (answer.kind) {
        case Kind::starTotal:
            // set() is called again for the same field, so this value is meant to stand in place
            // of the exact one above.
            response.headers.set("Content-Range", "bytes " + span + "/*");
            break;
        case Kind::otherSpacing:
            response.headers.set("Content-Range", "bytes  " + span + "/" + std::to_string(total));
            break;
        case Kind::gzip:
            // Only the label changes; the body stays the plain bytes of the range.
            response.headers.set("Content-Encoding", "gzip");
            break;
        case Kind::identityUpper:
            response.headers.set("Content-Encoding", "IDENTITY");
            break;
        case Kind::oneByteMore:
            // The Content-Range still names the requested span, so for 4-9 the body has 7 bytes.
            // At the end of the original there is no next byte, and an 'x' fills in.
            body.push_back(first + length < total ? (*original)[first + length] : 'x');
            break;
        default:
            break;
    }
    // Built after the switch so that the stream includes the extra byte of oneByteMore.
    TestBodyStream stream = TestBodyStream::bytes(body);
    if (answer.kind == Kind::chunked) stream = stream.chunked();
    // Integer division: a range of 7 bytes stops after 3, and a range of 1 byte stops before any
    // is sent.
    if (answer.kind == Kind::cutShort) stream = stream.droppedAfter(length / 2);
    if (answer.kind == Kind::pausedHalfway) stream = stream.pausedAt(length / 2, answer.gate);
    response.stream = std::move(stream);
}

}  // namespace kestrune::testing
