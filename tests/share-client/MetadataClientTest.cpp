// Detailed metadata through the client against the test server: the metadata endpoint, its busy
// pauses, and the fallback to byte ranges of the stored original on servers without it.
#include "media-cache/ZorvaneMetadataRangeError.hpp"
#include "media-cache/ZorvaneShareMetadataEndpointError.hpp"
#include "platform/net/HttpTransportError.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/ShareClientFixture.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"
#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneMetadataEndpointRoute.hpp"
#include "support/ZorvaneMetadataMediaRoute.hpp"

#include <gtest/gtest.h>

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

// Exercises a share client's detailed-metadata calls against a local HTTPS server, checking both
// the decoded fields and the requests the server logged. The constructor mounts the library
// routes, points the media host at the test server and connects the client. Tests then register a
// photo or clip with addItem, set how the metadata endpoint behaves, and call serverMetadata. When
// the endpoint answers, the stored original stays untouched; when it reports 404 or 405, the
// client reads byte ranges of the original from the media host instead. Pauses land on the
// fixture's clock, so they can be compared exactly.
class MetadataClientTest : public ShareClientFixture {
protected:
    MetadataClientTest() {
        mountLibraryRoutes(server, library);
        library.setPersonalVault("vault", "album-default");
        // The signed media address names no port: send the media host's 443 to the test server.
        auto configuration = server.http().sessionConfiguration();
        // The entry reads host:port:connect-host:connect-port. It redirects the connection alone;
        // requests still name the media host, which the fallback test checks on every range read.
        configuration.connectTo = {std::string(HttpsTestServer::mediaHost) + ":443:127.0.0.1:" +
                                   std::to_string(server.http().port())};
        // The configuration is passed in at construction, so connectTo has to be set before this
        // line.
        client = std::make_unique<ZorvaneShareClient>(ZorvaneShareClient::Dependencies{
            server.settings(), configuration, vault, sharedCookies, webView, mainExecutor, clock});
        connectWithNewSession(*client);
    }

    // Registers the item in the library listing and its bytes with the media route, then builds
    // the matching client-side item by hand rather than fetching it. Both sizes come from the same
    // string, so the byte count the client works with agrees with what the server can deliver.
    ZorvaneShareItem addItem(const std::string& id, const std::string& name, const std::string& mime,
                             const std::string& bytes) {
        library.addItem("vault", {{"id", id}, {"kind", "photo"}, {"name", name}, {"mime", mime},
                                  {"size", bytes.size()}});
        media.setOriginal(id, bytes);
        ZorvaneShareItem item;
        item.id = id;
        item.kind = "photo";
        item.name = name;
        item.mime = mime;
        item.size = static_cast<std::int64_t>(bytes.size());
        return item;
    }

    // Wrapped in runAdvancing because a busy endpoint makes the client pause on the fixture's
    // clock.
    ZorvaneMediaMetadata serverMetadata(const ZorvaneShareItem& item) {
        return runAdvancing<ZorvaneMediaMetadata>([&] { return client->serverMetadata(item); });
    }

    ZorvaneLibraryServerState library{std::string(HttpsTestServer::mediaHost)};
    ZorvaneMetadataEndpointRoute endpoint{server};
    ZorvaneMetadataMediaRoute media{server.http()};
    // Declared last, so it is destroyed before the library state and routes that answer it.
    std::unique_ptr<ZorvaneShareClient> client;
};

// Copies by iterator range, so zero bytes inside a picture or movie survive.
std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(MetadataClientTest, TheEndpointsFieldsComeBackWithoutReadingTheOriginal) {
    const auto item = addItem("a/b c", "IMG_1.HEIC", "image/heic", "not read");
    endpoint.setFields("a/b c", {{"camera_make", "Apple"}, {"pixel_width", 4032}, {"iso", 64}});
    // A 200 marked partial counts as a final answer: one request is expected below, with no
    // further polling.
    endpoint.script({{200, "partial", std::nullopt, std::nullopt}});
    const auto metadata = serverMetadata(item);
    EXPECT_EQ(metadata.cameraMake, "Apple");
    EXPECT_EQ(metadata.pixelWidth, 4032);
    EXPECT_EQ(metadata.iso, 64.0);
    EXPECT_EQ(metadata.cacheMaxAgeSeconds, 600);
    // Zero bytes of the original were read; the empty media log at the end confirms it from the
    // server's side.
    EXPECT_EQ(metadata.bytesRead, 0);
    const auto asked = server.http().requestsTo("GET", "/api/items/a%2Fb%20c/metadata");
    ASSERT_EQ(asked.size(), 1u) << "the identifier is one encoded path segment";
    EXPECT_EQ(asked[0].headers.value("Accept"), "application/json");
    EXPECT_TRUE(media.requests().empty());
}

TEST_F(MetadataClientTest, BusyAnswersArePausedOnAndTheLastOneIsReported) {
    const auto item = addItem("i1", "IMG_1.HEIC", "image/heic", "x");
    endpoint.setFields("i1", {{"camera_model", "iPhone"}});
    endpoint.script({MetadataEndpointAnswer::busy("7", 30), MetadataEndpointAnswer::ready()});
    EXPECT_EQ(serverMetadata(item).cameraModel, "iPhone");
    // Neither the 7 nor the 30 given to busy is waited out as such: the recorded pause is 6
    // seconds.
    EXPECT_EQ(clock.sleeps(), std::vector<Duration>{std::chrono::seconds(6)});

    // Five bare 429 answers use up the attempts: a 5 second pause follows each of the first four,
    // and the fifth is thrown as the error.
    const std::vector<MetadataEndpointAnswer> tooMany(5, MetadataEndpointAnswer::bare(429));
    endpoint.script(tooMany);
    try {
        serverMetadata(item);
        // ADD_FAILURE records the failure without throwing, so a call that wrongly succeeds is
        // reported and the remaining checks still run.
        ADD_FAILURE() << "no error";
    } catch (const ZorvaneShareMetadataEndpointError& busy) {
        EXPECT_EQ(busy.seconds(), 5);
        EXPECT_EQ(busy.errorDescription(), "Additional details are being prepared. Try again in 5 seconds.");
    }
    const auto sleeps = clock.sleeps();
    // Skips the first entry, the 6 second pause of the earlier successful call.
    EXPECT_EQ(std::vector<Duration>(sleeps.begin() + 1, sleeps.end()), std::vector<Duration>(4, std::chrono::seconds(5)));
    EXPECT_EQ(server.http().requestsTo("GET", "/api/items/i1/metadata").size(), 2u + 5u);
}

TEST_F(MetadataClientTest, RedirectsAndFailuresOfTheEndpointEndTheCall) {
    const auto item = addItem("i1", "IMG_1.HEIC", "image/heic", "x");
    server.http().script("GET", ZorvaneMetadataEndpointRoute::pattern,
                         {TestFault::redirect("https://" + std::string(HttpsTestServer::elsewhereHost) + "/x", 302)});
    try {
        serverMetadata(item);
        ADD_FAILURE() << "no error";
    } catch (const ZorvaneShareError& error) {
        EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::invalidResponse);
        EXPECT_EQ(error.text(), "unexpected metadata endpoint status");
    }
    endpoint.script({MetadataEndpointAnswer::bare(500)});
    try {
        serverMetadata(item);
        ADD_FAILURE() << "no error";
    } catch (const ZorvaneShareError& error) {
        EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::badResponse);
        EXPECT_EQ(error.status(), 500);
    }
    // The log was not cleared, so this covers the redirected call too: the 302 was reported and
    // its target never contacted.
    for (const auto& request : server.http().requests()) EXPECT_NE(request.host, HttpsTestServer::elsewhereHost);

    // An answer larger than any metadata document is not read into memory.
    server.http().script("GET", ZorvaneMetadataEndpointRoute::pattern,
                         {TestFault::answer(200, std::string((1 << 20) + 1, ' '))});
    // The body is 1,048,577 bytes, one over 1 MiB. The error comes from the transport, not from
    // decoding, so the limit acts before any parsing.
    try {
        serverMetadata(item);
        ADD_FAILURE() << "no error";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::bodyTooLarge);
    }
}

TEST_F(MetadataClientTest, AServerWithoutTheEndpointIsReadInRangesOfTheOriginal) {
    StillRecipe still;
    still.model = "iPhone 15 Pro";
    still.width = 4032;
    still.height = 3024;
    // Makes the photo larger than the first range of 262,144 bytes, so that range comes back full
    // and bytesRead equals it exactly.
    still.pictureBytes = 300'000;
    const std::string photo = asText(jpegStill(still));
    MovieRecipe movie;
    movie.items = {{"com.apple.quicktime.make", std::string("Apple")}};
    movie.movieHeaderDuration = 1146;
    movie.mediaBytes = 500'000;
    const std::string video = asText(quickTimeMovie(movie));
    const auto image = addItem("p1", "IMG_1.JPG", "image/jpeg", photo);
    const auto clip = addItem("v1", "IMG_1.MOV", "video/quicktime", video);

    // Both statuses must lead to the fallback.
    for (const int status : {404, 405}) {
        SCOPED_TRACE(status);
        endpoint.setOldServer(status);
        server.http().clearLog();
        const auto fromImage = serverMetadata(image);
        EXPECT_EQ(fromImage.cameraModel, "iPhone 15 Pro");
        EXPECT_EQ(fromImage.pixelWidth, 4032);
        EXPECT_EQ(fromImage.bytesRead, 262'144);
        EXPECT_FALSE(fromImage.cacheMaxAgeSeconds);
        const auto fromMovie = serverMetadata(clip);
        EXPECT_EQ(fromMovie.cameraMake, "Apple");
        // 1146 units at 600 per second is 1.91 seconds.
        EXPECT_EQ(fromMovie.durationSeconds, 1146.0 / 600);
        // The movie carries 500,000 media bytes, so a total under 2,000 shows the payload was
        // skipped.
        EXPECT_LT(fromMovie.bytesRead, 2'000);

        const auto requests = media.requests();
        ASSERT_FALSE(requests.empty());
        // Range ends are inclusive, so 0-262143 asks for 262,144 bytes. The image is read first,
        // which makes this request the front one.
        EXPECT_EQ(requests.front().headers.value("Range"), "bytes=0-262143");
        for (const auto& request : requests) {
            EXPECT_EQ(request.host, HttpsTestServer::mediaHost);
            EXPECT_FALSE(request.headers.value("Cookie")) << "range reads carry no session";
            EXPECT_FALSE(request.headers.value("X-CSRF-Token"));
            // Offsets must count bytes of the stored file; with a compressed answer they would
            // refer to the encoded form.
            EXPECT_EQ(request.headers.value("Accept-Encoding"), "identity");
        }
    }
}

TEST_F(MetadataClientTest, RealSamplesReadThroughTheWholeFallbackPath) {
    const auto folder = sharedFixtures("livephoto-real");
    if (!folder) GTEST_SKIP() << "the shared sample folder is absent";
    // Values read by hand from each file's own headers.
    const struct {
        // An empty optional in a row demands that the field be absent: the stills have no
        // duration, the movie no pixel width.
        const char* file;
        const char* mime;
        std::optional<std::string> model;
        std::optional<std::int64_t> width;
        std::optional<double> duration;
        std::int64_t bytesRead;
    } cases[] = {
        {"oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE.jpeg", "image/jpeg", "iPhone 6s", 4032, {}, 262144},
        {"oxp-IMG_3582.HEIC", "image/heic", "iPhone 15 Pro", 5712, {}, 262144},
        {"oxp-IMG_3582.mov", "video/quicktime", "iPhone 15 Pro", {}, 1146.0 / 600, 8328},
    };
    endpoint.setOldServer(404);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = readFile(*folder / c.file);
        // The counter gives the samples separate identifiers, real-1 to real-3, so none replaces
        // another's stored bytes.
        const auto item = addItem("real-" + std::to_string(++n), c.file, c.mime, std::string(bytes.begin(), bytes.end()));
        const auto metadata = serverMetadata(item);
        EXPECT_EQ(metadata.cameraMake, "Apple");
        EXPECT_EQ(metadata.cameraModel, c.model);
        EXPECT_EQ(metadata.pixelWidth, c.width);
        EXPECT_EQ(metadata.durationSeconds, c.duration);
        EXPECT_EQ(metadata.bytesRead, c.bytesRead);
    }
}

TEST_F(MetadataClientTest, ReadingTheOriginalFailsWithTheRangeTexts) {
    auto item = addItem("p1", "IMG_1.JPG", "image/jpeg", std::string(1000, 'x'));
    endpoint.setOldServer(404);
    // Answers the range request with the whole body, which the client refuses instead of using it.
    media.script({{MetadataMediaAnswer::Kind::wholeBody, nullptr}});
    try {
        serverMetadata(item);
        ADD_FAILURE() << "no error";
    } catch (const ZorvaneMetadataRangeError& error) {
        EXPECT_EQ(error.message(), ZorvaneMetadataRangeError::kNoPartialSupport);
    }
    item.size.reset();
    const auto before = server.http().requests().size();
    try {
        // Called directly, because serverMetadata would ask the endpoint first and change the
        // request count compared below.
        client->readDetailedMetadata(item);
        ADD_FAILURE() << "no error";
    } catch (const ZorvaneMetadataRangeError& error) {
        EXPECT_EQ(error.message(), ZorvaneMetadataRangeError::kByteCountUnavailable);
    }
    EXPECT_EQ(server.http().requests().size(), before) << "nothing is asked without a byte count";
    try {
        // 1001 goes one past the total of 1000, so the range is rejected before a request is made.
        client->readMetadataRange(media.mediaURL("p1"), 0, 1001, 1000);
        ADD_FAILURE() << "no error";
    } catch (const ZorvaneMetadataRangeError& error) {
        EXPECT_EQ(error.message(), ZorvaneMetadataRangeError::kInvalidRange);
    }
    EXPECT_EQ(server.http().requests().size(), before);
}

}  // namespace
}  // namespace kestrune::testing
