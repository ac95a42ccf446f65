#pragma once

#include "support/HttpsTestServer.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// How the metadata media route answers one request (see ZorvaneMetadataMediaRoute::script).
struct MetadataMediaAnswer {
    enum class Kind {
        sound,             // 206 with the exact Content-Range and length
        wholeBody,         // 200 with the whole original, Range ignored
        starTotal,         // "Content-Range: bytes a-b/*"
        otherSpacing,      // "Content-Range: bytes  a-b/total" (two spaces)
        chunked,           // the range without a Content-Length
        oneByteMore,       // the range and the byte after it, declared as such
        gzip,              // "Content-Encoding: gzip"
        identityUpper,     // "Content-Encoding: IDENTITY" (a sound answer)
        cutShort,          // declares the range, sends half of it, closes the connection
        redirect,          // 302 to the same path on HttpsTestServer::elsewhereHost
        pausedHalfway,     // sends half the range, waits at `gate`, then the rest
    };
    Kind kind = Kind::sound;
    std::shared_ptr<TestGate> gate;
};

// GET /media/view/<id> on the media host: an item's original in closed ranges ("bytes=a-b" gets
// 206 with "Content-Range: bytes a-b/total", b cut to the original's end; no Range gets 200 with
// the whole original; a range starting past the end gets 416). The originals are held in memory. Requests land in the
// server's log with their header fields.
class ZorvaneMetadataMediaRoute {
public:
    static constexpr const char* pattern = "/media/view/([^/]+)";

    explicit ZorvaneMetadataMediaRoute(HttpsTestServer& server);

    void setOriginal(const std::string& itemID, std::string bytes);
    // Several items may share one original (the development server's copies do).
    void setOriginal(const std::string& itemID, std::shared_ptr<const std::string> bytes);
    // The address the /view redirect names, on the test server's port.
    Url mediaURL(const std::string& itemID) const;
    // The next requests take the answers in order, one each; then the sound answer again.
    void script(std::vector<MetadataMediaAnswer> answers);
    std::vector<TestRequest> requests() const;

private:
    void serve(const TestRequest& request, TestResponse& response);

    HttpsTestServer& server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> originals_;
    std::deque<MetadataMediaAnswer> script_;
    // Last, so that it goes first (see RouteMount).
    RouteMount mount_;
};

}  // namespace kestrune::testing
