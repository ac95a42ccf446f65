#pragma once

#include "support/HttpsTestServer.hpp"
#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::testing {

// How the authorization route answers one request (see ZorvaneDownloadRoutes::scriptAuthorization).
enum class DownloadAuthorizationAnswer {
    signedRedirect,        // 302 to a fresh signed URL on the media host (the usual answer)
    okWithoutRedirect,     // 200 with a JSON body and no Location
    notModified,           // 304 without a Location (and, as HTTP wants, without a body)
    toPlainHttp,           // 302 to the signed URL with "http" as its scheme
    withUserInfo,          // 302 to the signed URL with "user:secret@" before the host
    toElsewhere,           // 302 to the signed URL on HttpsTestServer::elsewhereHost
    toDefaultHost,         // 302 to the signed URL on the origin's host (the media route is not there)
};

// How the media route answers one request (see ZorvaneDownloadRoutes::scriptMedia). The default
// is the sound answer; each member below changes one thing, and they combine.
struct MediaAnswer {
    // Ways to spoil the Content-Range of a 206 answer to a request with "Range: bytes=N-".
    enum class ContentRange {
        otherStart,      // "bytes N+1-(len-1)/len"
        endBeforeStart,  // "bytes N-(N-1)/len"
        otherTotal,      // "bytes N-(len-1)/(len+1)"
        starTotal,       // "bytes N-(len-1)/*" (a sound answer, too)
        missing,         // no Content-Range at all
    };

    // Answer this status (with a short JSON error body) instead of serving anything.
    std::optional<int> status;
    // Answer a "Range" request with 200 and the whole body, as a server without ranges would.
    bool ignoreRange = false;
    std::optional<ContentRange> contentRange;
    // Header fields set (a value) or removed (nullopt) after the sound ones are in, in order:
    // "X-Zorvane-SHA256", "X-Zorvane-Original-Bytes", "Accept-Ranges", anything.
    std::vector<std::pair<std::string, std::optional<std::string>>> headers;
    // Close the connection after this many bytes of this answer's body; the declared
    // Content-Length stays that of the whole answer.
    std::optional<std::uint64_t> dropAfter;
    // Send this many filler bytes after the item's (a complete answer: the Content-Length counts
    // them, "X-Zorvane-Original-Bytes" does not).
    std::uint64_t extraBytes = 0;
    // After the item's bytes, go on sending filler until the client goes (chunked, no length).
    bool endless = false;
    // 302 to the same signed path and query on HttpsTestServer::elsewhereHost.
    bool redirectElsewhere = false;
    // Send the body in pieces of this many bytes, calling `beforePiece` before each (see
    // TestBodyStream::paced).
    std::optional<std::size_t> pieceBytes;
    std::function<void()> beforePiece;

    static MediaAnswer sound() { return {}; }
    static MediaAnswer answer(int statusCode);
    static MediaAnswer truncatedAfter(std::uint64_t bodyBytes);
    static MediaAnswer rangeIgnored();
    static MediaAnswer withContentRange(ContentRange variant);
    static MediaAnswer withHeader(std::string name, std::optional<std::string> value);
    static MediaAnswer longerBy(std::uint64_t bytes);
    static MediaAnswer neverEnding();
    static MediaAnswer redirectedElsewhere();
    static MediaAnswer paced(std::size_t pieceBytes, std::function<void()> beforePiece);
    // Pieces of `pieceBytes`: the first is sent, then the answer waits at `gate` until released.
    static MediaAnswer heldAfterFirstPiece(std::size_t pieceBytes, std::shared_ptr<TestGate> gate);

    // The same answer with one more change.
    MediaAnswer andHeader(std::string name, std::optional<std::string> value) const;
    MediaAnswer andTruncatedAfter(std::uint64_t bodyBytes) const;
};

// The server's original downloads, on top of a ZorvaneTestServer and the library whose items it
// serves:
//
// - GET /api/items/<id>/download (signed-in session required, else the server's signed-out
//   answer) answers 302 to a signed URL on the media host,
//   https://media.kestrune.test:<port>/media/original/<id>?expires=<n>&token=<secret>, with a new
//   token each time; 404 with a JSON error for an item the library does not hold or that has no
//   content. Scripted answers replace that (scriptAuthorization).
// - GET /media/original/<id> on the media host only checks the token (403 when it is unknown, for
//   another item, or expired) and streams the item's bytes from the server's content store, never
//   holding them whole in memory, with "X-Zorvane-Original-Bytes" (decimal length),
//   "X-Zorvane-SHA256" (lower-case hex), "Accept-Ranges: bytes" and the Content-Length.
//   "Range: bytes=N-" gets 206 with "Content-Range: bytes N-(len-1)/len" and the bytes from N;
//   N >= len gets 416 with "Content-Range: bytes */len". Other Range forms are ignored (200).
//   Scripted answers replace that per request (scriptMedia).
//
// Both routes also take the server's generic scripts (http().script with the patterns below):
// 5xx sequences, dropped connections, and answers lost after the route acted
// (TestFault::dropAfterHandling). Every request lands in http().requests() with its host and
// header fields, so tests assert on the Range headers, counts and hosts received.
// Mounts itself on `server`; `server` and `library` must outlive it. Items live in `library` (their
// space must exist there) with their bytes in server.contentStore().
class ZorvaneDownloadRoutes {
public:
    static constexpr std::string_view authorizationPattern = "/api/items/([^/]+)/download";
    static constexpr std::string_view mediaPattern = "/media/original/([^/]+)";

    ZorvaneDownloadRoutes(ZorvaneTestServer& server, ZorvaneLibraryServerState& library);
    ZorvaneDownloadRoutes(const ZorvaneDownloadRoutes&) = delete;
    ZorvaneDownloadRoutes& operator=(const ZorvaneDownloadRoutes&) = delete;

    // Adds an item of kind "photo" named `name` to `spaceID` with `bytes` as its content (through
    // the server's content store); returns the item's wire record.
    nlohmann::json addItem(const std::string& spaceID, const std::string& itemID, std::string_view bytes,
                           const std::string& name = "IMG_0001.HEIC");

    // A signed media URL for the item, as the authorization route would give it.
    Url signedURL(const std::string& itemID);
    // Every URL signed so far stops being accepted (403), as when their time ran out.
    void expireSignedURLs();

    // Without range support the media route never sends "Accept-Ranges" and answers every request
    // with 200 and the whole body. On by default.
    void setRangeSupport(bool supported);

    // The next authorization requests take the answers in order, one each; then the usual answer
    // again, unless `repeatLast` keeps the last one.
    void scriptAuthorization(std::vector<DownloadAuthorizationAnswer> answers, bool repeatLast = false);
    // The next media requests (with a valid token) take the answers in order, one each; then the
    // sound answer again, unless `repeatLast` keeps the last one.
    void scriptMedia(std::vector<MediaAnswer> answers, bool repeatLast = false);

    // What the server received, oldest first.
    std::vector<TestRequest> authorizationRequests() const;
    // Requests for a media path on any host (a refused redirect's target included).
    std::vector<TestRequest> mediaRequests() const;
    // The "Range" header of each media request, nullopt where there was none.
    std::vector<std::optional<std::string>> mediaRanges() const;
    // Requests of any path addressed to HttpsTestServer::elsewhereHost.
    std::vector<TestRequest> elsewhereRequests() const;

private:
    struct Token {
        std::string itemID;
        std::uint64_t expires = 0;
        bool expired = false;
    };

    void authorize(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response);
    void serveMedia(const TestRequest& request, TestResponse& response);
    Url signedURLLocked(const std::string& itemID);

    ZorvaneTestServer& server_;
    ZorvaneLibraryServerState& library_;
    mutable std::mutex mutex_;
    std::map<std::string, Token> tokens_;
    std::deque<DownloadAuthorizationAnswer> authorizationScript_;
    bool repeatLastAuthorization_ = false;
    std::deque<MediaAnswer> mediaScript_;
    bool repeatLastMedia_ = false;
    bool rangeSupport_ = true;
    // Last, so that it goes first (see RouteMount).
    RouteMount mount_;
};

}  // namespace kestrune::testing
