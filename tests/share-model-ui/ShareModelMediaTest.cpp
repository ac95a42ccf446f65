// The media views ask the sharing model for, against the real test server: verified originals
// (also as the published download a runner operation shows), metadata through the shared cache,
// and streaming addresses.
#include "ShareMediaFixture.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/crypto/Sha256.hpp"
#include "share-model/ShareMediaRules.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "support/ErrorChecks.hpp"
#include "support/TestGate.hpp"

#include <chrono>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class ShareModelMediaTest : public ShareMediaFixture {
protected:
    static std::optional<ZorvaneShareError::Kind> shareKind(const std::exception_ptr& error) {
        return thrownKind<ZorvaneShareError>(error);
    }
};

// Every refusal comes before any request: the kind thrown for a folder, a photo asked for a
// stream, and a signed-out model.
TEST_F(ShareModelMediaTest, RefusalsComeBeforeAnyRequest) {
    const auto photo = addFile("p1", "a.jpg", "jpeg bytes");
    const auto folder = addFolder("dir");
    auto model = connected();
    auto idle = signedOut();
    server.http().clearLog();

    using Kind = ZorvaneShareError::Kind;
    enum class Call { download, metadata, stream };
    struct Row {
        std::string name;
        ShareViewModel* model;
        Call call;
        ZorvaneShareItem item;
        Kind expected;
    };
    const Row rows[] = {
        {"download of a folder", model.get(), Call::download, folder, Kind::unsupportedFile},
        {"download signed out", idle.get(), Call::download, photo, Kind::notAuthenticated},
        {"metadata of a folder", model.get(), Call::metadata, folder, Kind::unsupportedFile},
        {"metadata signed out", idle.get(), Call::metadata, photo, Kind::notAuthenticated},
        {"stream of a photo", model.get(), Call::stream, photo, Kind::unsupportedFile},
        {"stream of a folder", model.get(), Call::stream, folder, Kind::unsupportedFile},
        {"stream signed out", idle.get(), Call::stream, photo, Kind::unsupportedFile},
    };
    for (const auto& row : rows) {
        std::exception_ptr error;
        switch (row.call) {
            case Call::download:
                error = await<std::filesystem::path>([&](auto done) { row.model->downloadOriginal(row.item, {}, done); }).error;
                break;
            case Call::metadata:
                error = await<ZorvaneMediaMetadata>([&](auto done) { row.model->loadRemoteMetadata(row.item, done); }).error;
                break;
            case Call::stream:
                error = await<Url>([&](auto done) { row.model->streamURL(row.item, done); }).error;
                break;
        }
        EXPECT_EQ(shareKind(error), row.expected) << row.name;
    }
    EXPECT_TRUE(server.http().requests().empty());
    EXPECT_TRUE(model->isConnected());
}

// The views run the published download as a runner operation. A folder there fails that one
// operation and leaves the window signed in; a download shows its progress and hands the file on.
TEST_F(ShareModelMediaTest, PublishedDownloadShowsProgressAndKeepsTheSessionOnRefusal) {
    std::string bytes(300'000, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    const auto photo = addFile("p1", "a.jpg", bytes);
    const auto folder = addFolder("dir");
    auto model = connected();

    std::vector<std::filesystem::path> handed;
    auto runDownload = [&](const ZorvaneShareItem& item) {
        model->runOperation("Downloading original…", true, [&, item](ShareOperationContext& context) {
            model->downloadOriginal(context, item, [&](const std::filesystem::path& file) { handed.push_back(file); });
        });
        ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
    };

    runDownload(folder);
    EXPECT_TRUE(model->isConnected());
    EXPECT_EQ(model->statusMessage(), "Failed");
    EXPECT_EQ(model->errorMessage(), "The selected item is not a regular file.");
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(downloads.authorizationRequests().empty());

    std::vector<std::string> statuses;
    std::vector<double> fractions;
    QObject::connect(model->operationStatus(), &ShareOperationStatus::statusMessageChanged, [&] { statuses.push_back(model->statusMessage()); });
    QObject::connect(model->operationStatus(), &ShareOperationStatus::progressChanged, [&] {
        if (model->progress()) fractions.push_back(*model->progress());
    });
    runDownload(photo);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(model->downloadedURLValue(), QUrl::fromLocalFile(QString::fromStdString(handed[0].string())));
    EXPECT_EQ(readAll(handed[0]), bytes);
    EXPECT_FALSE(model->errorMessage());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Downloading original…");
    EXPECT_EQ(model->statusMessage(), "Downloaded and SHA-256 verified.");
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    // A download whose bytes do not match what the server declared: nothing handed on, nothing left.
    const auto kept = model->downloadedURLValue();
    const auto spoiled = addFile("p2", "b.jpg", "other bytes");
    downloads.scriptMedia({MediaAnswer::withHeader("X-Zorvane-SHA256", std::string(64, '0'))}, true);
    runDownload(spoiled);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(model->downloadedURLValue(), kept);
    EXPECT_EQ(model->statusMessage(), "Failed");
    EXPECT_TRUE(model->errorMessage() && model->errorMessage()->starts_with("Integrity check failed: ")) << *model->errorMessage();
    EXPECT_EQ(downloadsLeft(), std::vector<std::filesystem::path>{handed[0]});
}

TEST_F(ShareModelMediaTest, StreamURLIsTheSignedMediaAddressOfAVideo) {
    const auto video = addFile("v1", "clip.mov", "movie", {{"mime", "video/quicktime"}});
    auto model = connected();
    const auto answer = await<Url>([&](auto done) { model->streamURL(video, done); });
    ASSERT_TRUE(answer.value) << errorText(answer.error);
    EXPECT_EQ(answer.value->host(), HttpsTestServer::mediaHost);
    EXPECT_TRUE(answer.value->toString().starts_with("https://")) << answer.value->toString();
    EXPECT_NE(answer.value->toString().find("/media/view/v1"), std::string::npos) << answer.value->toString();
}

// Metadata is kept per account, item and revision: asked twice, the server answers once.
TEST_F(ShareModelMediaTest, MetadataIsLoadedOnceAndKeptUnderTheItemsRevision) {
    const auto photo = addFile("p1", "IMG_1.HEIC", "heic", {{"mime", "image/heic"}, {"preview_revision", 3}});
    metadataRoute.setFields("p1", {{"camera_make", "Apple"}, {"pixel_width", 4032}});
    auto model = connected();
    for (int round = 0; round < 2; ++round) {
        const auto answer = await<ZorvaneMediaMetadata>([&](auto done) { model->loadRemoteMetadata(photo, done); });
        ASSERT_TRUE(answer.value) << errorText(answer.error);
        EXPECT_EQ(answer.value->cameraMake, "Apple");
        EXPECT_EQ(answer.value->pixelWidth, 4032);
    }
    EXPECT_EQ(requestsUnder("/api/items/p1/metadata"), 1u);
    EXPECT_TRUE(metadataCache.cachedMetadata({"acct-1", "p1", metadataRevisionText(photo)}));
}

// A sign-out while the server holds the metadata answer: the caller gets a cancellation and the
// cache keeps nothing.
TEST_F(ShareModelMediaTest, SignOutDuringAMetadataLoadCancelsItAndStoresNothing) {
    const auto photo = addFile("p1", "a.jpg", "jpeg");
    metadataRoute.setFields("p1", {{"camera_make", "Apple"}});
    auto model = connected();
    auto gate = server.http().makeGate();
    server.http().script("GET", ZorvaneMetadataEndpointRoute::pattern, {TestFault::hold(gate)});

    std::optional<ShareResult<ZorvaneMediaMetadata>> result;
    model->loadRemoteMetadata(photo, [&](auto answer) { result = std::move(answer); });
    ASSERT_TRUE(gate->waitForArrivals(1));
    model->client().logout();
    model->resetToSignedOut();
    gate->release();
    ASSERT_TRUE(waitAdvancing([&] { return result.has_value(); }));
    EXPECT_TRUE(isCancellation(result->error)) << errorText(result->error);
    EXPECT_FALSE(metadataCache.cachedMetadata({"acct-1", "p1", metadataRevisionText(photo)}));
}

// Two windows of one account join one load. The first window's reset ends that load with a
// cancellation; the second, still signed in, loads once more itself instead of failing.
TEST_F(ShareModelMediaTest, AWindowStillSignedInLoadsAgainAfterAnotherWindowsCancellation) {
    const auto photo = addFile("p1", "a.jpg", "jpeg");
    metadataRoute.setFields("p1", {{"camera_make", "Apple"}});
    auto first = connected();
    auto second = connected();
    ASSERT_EQ(first->accountGeneration(), second->accountGeneration());
    auto gate = server.http().makeGate();
    server.http().script("GET", ZorvaneMetadataEndpointRoute::pattern, {TestFault::hold(gate)});

    std::optional<ShareResult<ZorvaneMediaMetadata>> firstResult;
    std::optional<ShareResult<ZorvaneMediaMetadata>> secondResult;
    first->loadRemoteMetadata(photo, [&](auto answer) { firstResult = std::move(answer); });
    ASSERT_TRUE(gate->waitForArrivals(1));
    second->loadRemoteMetadata(photo, [&](auto answer) { secondResult = std::move(answer); });
    settle();
    first->resetToSignedOut();
    gate->release();
    ASSERT_TRUE(waitAdvancing([&] { return firstResult.has_value() && secondResult.has_value(); }));

    EXPECT_TRUE(isCancellation(firstResult->error)) << errorText(firstResult->error);
    ASSERT_TRUE(secondResult->value) << errorText(secondResult->error);
    EXPECT_EQ(secondResult->value->cameraMake, "Apple");
    EXPECT_EQ(requestsUnder("/api/items/p1/metadata"), 2u);
    EXPECT_TRUE(metadataCache.cachedMetadata({"acct-1", "p1", metadataRevisionText(photo)}));
}

// A window closed while its metadata request is held: the load stops and nothing waits for it.
TEST_F(ShareModelMediaTest, ClosingTheWindowStopsItsMetadataLoad) {
    const auto photo = addFile("p1", "a.jpg", "jpeg");
    auto model = connected();
    auto gate = server.http().makeGate();
    server.http().script("GET", ZorvaneMetadataEndpointRoute::pattern, {TestFault::hold(gate)});
    bool answered = false;
    model->loadRemoteMetadata(photo, [&](auto) { answered = true; });
    ASSERT_TRUE(gate->waitForArrivals(1));
    model.reset();
    gate->release();
    settle();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(metadataCache.cachedMetadata({"acct-1", "p1", metadataRevisionText(photo)}));
}

// A caller that lets go of a download or a stream address ends its request while the server still
// holds the answer: the handler gets the cancellation, the part file goes, and no worker stays.
TEST_F(ShareModelMediaTest, ACancelledCallEndsItsRequestAndLeavesNothing) {
    const auto photo = addFile("p1", "a.jpg", std::string(600'000, 'x'));
    const auto video = addFile("v1", "clip.mov", "movie", {{"mime", "video/quicktime"}});
    auto model = connected();
    enum class Call { download, stream };
    for (const Call call : {Call::download, Call::stream}) {
        SCOPED_TRACE(call == Call::download ? "download" : "stream address");
        auto gate = server.http().makeGate();
        std::optional<std::exception_ptr> error;
        bool delivered = false;
        ShareCallHandle handle;
        if (call == Call::download) {
            // The first piece reaches the part file, then the server holds the rest.
            downloads.scriptMedia({MediaAnswer::paced(64 * 1024, [gate, pieces = std::make_shared<int>(0)] {
                if ((*pieces)++ == 1) gate->pass();
            })});
            handle = model->downloadOriginal(photo, {}, [&](ShareResult<std::filesystem::path> answer) {
                error = answer.error;
                delivered = answer.value.has_value();
            });
        } else {
            server.http().script("GET", "/api/items/([^/]+)/view", {TestFault::hold(gate)});
            handle = model->streamURL(video, [&](ShareResult<Url> answer) {
                error = answer.error;
                delivered = answer.value.has_value();
            });
        }
        ASSERT_TRUE(gate->waitForArrivals(1));
        if (call == Call::download) {
            EXPECT_EQ(downloadsLeft().size(), 1u);
        }
        handle.cancel();
        ASSERT_TRUE(waitFor([&] { return error.has_value(); }));
        EXPECT_TRUE(isCancellation(*error)) << errorText(*error);
        EXPECT_FALSE(delivered);
        EXPECT_TRUE(waitFor([&] { return !model->hasRunningWork(); }));
        EXPECT_TRUE(downloadsLeft().empty());
        gate->release();
    }
}

// Let go after the verified file arrived but before its handler ran: nobody is handed the file, so
// it goes too.
TEST_F(ShareModelMediaTest, ADownloadCancelledOnItsWayBackRemovesItsFile) {
    const auto photo = addFile("p1", "a.jpg", "jpeg bytes");
    auto model = connected();
    std::optional<ShareResult<std::filesystem::path>> result;
    const ShareCallHandle handle =
        model->downloadOriginal(photo, {}, [&](ShareResult<std::filesystem::path> answer) { result = std::move(answer); });
    // The worker ends without the main loop running, so its answer waits in the queue.
    for (int round = 0; round < 3000 && model->hasRunningWork(); ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(model->hasRunningWork());
    EXPECT_EQ(downloadsLeft().size(), 1u);
    handle.cancel();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(isCancellation(result->error)) << errorText(result->error);
    EXPECT_FALSE(result->value);
    EXPECT_TRUE(downloadsLeft().empty());
}

}  // namespace
