// Loading previews through the sharing model: the model's preview calls and session check, and
// the loader over the real disk cache and the test server's preview routes.
#include "ShareModelFixture.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "share-client/ZorvaneSharePreviewFetch.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "support/HangGuard.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ui/PictureFixtures.hpp"

#include <atomic>
#include <future>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Loads previews on worker threads through an image cache in memory, a disk cache under it and a
// model that fetches from the test server. Each load carries a snapshot of account, account
// generation and cache revision, plus a source that is asked whether that snapshot still holds.
// The tests make the snapshot stale before, during or after the fetch and see whether the load is
// cancelled, returned or stored. Request counts and the memory access count show which layer
// answered. A model must be signed in before its snapshot is taken.
Bytes jpegOf(QColor colour, QSize size = QSize(640, 480)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encodedWithQt(image, "JPEG");
}
// Copies by range, so zero bytes inside an image do not cut the string short.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs `body` on a worker, as views and prefetch lanes do, and hands back its outcome.
template <class T>
std::future<T> onWorker(std::function<T()> body) {
    // The async policy forces a separate thread; the default one could put the body off until
    // get() and run it on the test's own thread. The returned future also waits in its destructor,
    // so the body cannot outlive objects declared before it.
    return std::async(std::launch::async, std::move(body));
}

// What the call threw: the error's kind and text, "cancelled", or "" when it returned.
template <class T>
std::string failureOf(std::future<T>& outcome) {
    try {
        // get() rethrows what the worker threw and uses the future up, so an outcome can be read
        // once. An error of another kind passes through and fails the test.
        outcome.get();
        return "";
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const ZorvaneShareError& error) {
        return error.what();
    }
}

// A model whose connection holds for a fixed number of session checks, then ends: the sign-out
// lands exactly between two steps of a load.
class EndingSession final : public ZorvaneSharePreviewSource {
public:
    explicit EndingSession(int checksThatPass) : left_(checksThatPass) {}
    bool isPreviewSessionCurrent(const std::string&, std::uint64_t, std::uint64_t cacheRevision) const override {
        // Each call uses up one check, even one with an old cache revision. With 2 the calls see
        // 2, 1 and 0: two pass and the third fails. The account and generation are ignored.
        return left_-- > 0 && cacheRevision == ZorvaneSharePreviewImages::cacheRevision();
    }

private:
    // Mutable because the check is const, and atomic so that checks from different threads do not
    // lose a count.
    mutable std::atomic<int> left_;
};

class SharePreviewsTest : public ShareModelFixture {
protected:
    SharePreviewsTest() {
        // The two pictures differ in colour and size so that a test can tell them apart: thumbnail
        // loads return the green one of 200 by 150.
        routes.setPreview("i1", text(jpegOf(Qt::red)), text(jpegOf(Qt::green, QSize(200, 150))));
        item.id = "i1";
        item.kind = "file";
        item.previewRevision = 3;
    }

    // The session is saved before the restore that reads it. It can be restored again, which is
    // how a test opens a second window on the same account.
    std::unique_ptr<ShareViewModel> signedInModel() {
        auto model = makeModel();
        saveSession("acct-1");
        restoreAndWait(*model, 0);
        return model;
    }

    // A copy of the state at this moment: a later sign-out or cache clear does not update it,
    // which is what makes it go stale. Signed out, the account is an empty string.
    ZorvaneSharePreviewSession sessionOf(const ShareViewModel& model) const {
        return {model.authenticatedAccountID().value_or(""), model.accountGeneration(),
                ZorvaneSharePreviewImages::cacheRevision()};
    }

    std::size_t previewRequests() {
        std::size_t count = 0;
        for (const auto& request : server.http().requests()) {
            // The condition adds 0 or 1. Requests to other paths, such as those of signing in,
            // stay out of the count.
            count += request.path.starts_with("/api/items/") || request.path.starts_with("/media/preview/");
        }
        return count;
    }

    // A load on a worker of `model`'s thumbnail of `item`.
    std::future<QImage> loadThumbnail(ShareViewModel& model, bool cached = true,
                                      std::optional<ZorvaneSharePreviewSession> session = std::nullopt,
                                      std::optional<ZorvaneSharePreviewCacheKey> key = std::nullopt) {
        const auto source = model.previewSource();
        // Taken on the calling thread before the worker starts, so a sign-out after this call
        // finds the load holding the older session.
        const ZorvaneSharePreviewSession started = session.value_or(sessionOf(model));
        // The default key takes its account from the session, so the two agree unless a test
        // passes its own key.
        const ZorvaneSharePreviewCacheKey loaded = key.value_or(ZorvaneSharePreviewCacheKey{started.accountID, "thumbnail:i1", "v1-r3-s0"});
        // A plain pointer, so the model must stay alive until the load has ended. The callers
        // declare the future after the model, and its destructor waits.
        ShareViewModel* fetcher = &model;
        ZorvaneShareItem wanted = item;
        return onWorker<QImage>([this, source, started, loaded, fetcher, wanted, cached] {
            return images.load(loaded, started, source, cached, [fetcher, wanted] { return fetcher->thumbnailPreviewData(wanted); });
        });
    }

    // A load of a URL preview (bytes served as they are, unlike item previews, which must be JPEG).
    std::future<QImage> loadURL(ShareViewModel& model, const Url& url, bool cached = true) {
        const auto source = model.previewSource();
        const ZorvaneSharePreviewSession started = sessionOf(model);
        // The whole URL is part of the key, so previews with different tokens do not share an
        // entry.
        const ZorvaneSharePreviewCacheKey key{started.accountID, "url-preview:" + url.toString(), "r"};
        ShareViewModel* fetcher = &model;
        return onWorker<QImage>([this, source, started, key, fetcher, url, cached] {
            return images.load(key, started, source, cached, [fetcher, url] { return fetcher->previewData(url); });
        });
    }

    ZorvanePreviewRoutes routes{server};
    ZorvaneShareItem item;
    ZorvaneSharePreviewCache disk{roots.root() / "previews", ZorvaneSharePreviewCache::Limits::standard()};
    ZorvaneUnavailableSharePreviews marks;
    // Declared after disk and marks because its constructor takes both, and members are built in
    // the order of declaration.
    ZorvaneSharePreviewImages images{disk, {roots.root() / "legacy"}, marks};
};

TEST_F(SharePreviewsTest, ThePreviewCallsRefuseAFolderOrASignedOutModelBeforeAnyRequest) {
    auto signedIn = signedInModel();
    // A session is already saved by now, but this model was never told to restore it, so it counts
    // as signed out.
    auto signedOut = makeModel();
    ZorvaneShareItem folder = item;
    folder.kind = "folder";
    const Url foreign = server.http().elsewhereOrigin().appendingPathSegments({"media", "preview", "t1"});
    const Url served = routes.addMediaPreview("t1", text(jpegOf(Qt::blue)));
    struct Row {
        const char* name;
        std::function<Bytes()> call;
        std::string failure;
        std::size_t requests;
    };
    // The refused rows expect no request; the last three show that the same calls do reach the
    // server when allowed. These calls go straight to the model and not through the image cache,
    // so each successful one costs a request.
    const std::vector<Row> rows = {
        {"thumbnail of a folder", [&] { return signedIn->thumbnailPreviewData(folder); },
         "Zorvane Share session is not signed in.", 0},
        {"presentation of a folder", [&] { return signedIn->presentationPreviewData(folder); },
         "Zorvane Share session is not signed in.", 0},
        {"thumbnail while signed out", [&] { return signedOut->thumbnailPreviewData(item); },
         "Zorvane Share session is not signed in.", 0},
        {"URL while signed out", [&] { return signedOut->previewData(served); },
         "Zorvane Share session is not signed in.", 0},
        {"URL of a foreign host", [&] { return signedIn->previewData(foreign); }, "Zorvane Share response is invalid: preview URL is not allowed", 0},
        {"thumbnail", [&] { return signedIn->thumbnailPreviewData(item); }, "", 1},
        {"presentation", [&] { return signedIn->presentationPreviewData(item); }, "", 1},
        {"URL", [&] { return signedIn->previewData(served); }, "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = previewRequests();
        auto outcome = onWorker<Bytes>(row.call);
        EXPECT_EQ(failureOf(outcome), row.failure);
        // Read after the outcome, which waits for the worker, so the call's requests are already
        // logged.
        EXPECT_EQ(previewRequests() - before, row.requests);
    }
}

TEST_F(SharePreviewsTest, TheSessionCheckFollowsTheAccountTheGenerationAndTheCacheRevision) {
    auto model = signedInModel();
    // Held apart from the model so that it can still be asked once the model is destroyed.
    const auto source = model->previewSource();
    const ZorvaneSharePreviewSession session = sessionOf(*model);
    EXPECT_TRUE(model->isPreviewSessionCurrent(session.accountID, session.sessionRevision, session.cacheRevision));
    EXPECT_FALSE(model->isPreviewSessionCurrent("acct-2", session.sessionRevision, session.cacheRevision));
    EXPECT_FALSE(model->isPreviewSessionCurrent(session.accountID, session.sessionRevision + 1, session.cacheRevision));

    // Clearing changes the cache revision, so the old snapshot fails although account and
    // generation are the same; a new snapshot passes.
    images.clearPreviewCaches();
    EXPECT_FALSE(model->isPreviewSessionCurrent(session.accountID, session.sessionRevision, session.cacheRevision));
    const ZorvaneSharePreviewSession afterClear = sessionOf(*model);
    EXPECT_TRUE(model->isPreviewSessionCurrent(afterClear.accountID, afterClear.sessionRevision, afterClear.cacheRevision));

    model->resetToSignedOut();
    EXPECT_FALSE(source->isPreviewSessionCurrent(afterClear.accountID, afterClear.sessionRevision, afterClear.cacheRevision));
    // A load still holding the model's side after the window closed finds no session.
    model.reset();
    EXPECT_FALSE(source->isPreviewSessionCurrent(afterClear.accountID, afterClear.sessionRevision, afterClear.cacheRevision));
}

TEST_F(SharePreviewsTest, ACachedLoadFetchesOnceAndThenServesFromMemoryWhileAnUncachedOneKeepsNothing) {
    auto model = signedInModel();
    // The uncached load goes first, while both caches are empty, so anything found in them
    // afterwards would be its doing. The cached load then has to fetch again, bringing the count
    // from 1 to 2.
    auto uncached = loadThumbnail(*model, false);
    const QImage fetched = uncached.get();
    EXPECT_EQ(fetched.size(), QSize(200, 150));
    EXPECT_EQ(images.thumbnailCount(), 0);
    EXPECT_EQ(disk.measuredSize(), 0);
    EXPECT_EQ(previewRequests(), 1u);

    auto first = loadThumbnail(*model);
    const QImage image = first.get();
    // JPEG is lossy, so the green is checked against a threshold and not for its exact value.
    EXPECT_EQ(QColor(image.pixel(10, 10)).green() > 200, true);
    EXPECT_EQ(images.thumbnailCount(), 1);
    EXPECT_GT(disk.measuredSize(), 0);
    EXPECT_EQ(previewRequests(), 2u);

    const std::uint64_t access = images.accessCount();
    auto again = loadThumbnail(*model);
    // Equal cache keys mean shared image contents; decoding the disk copy again would give another
    // key.
    EXPECT_EQ(again.get().cacheKey(), image.cacheKey()) << "the very image held in memory";
    EXPECT_EQ(images.accessCount(), access + 1);
    EXPECT_EQ(previewRequests(), 2u);
}

TEST_F(SharePreviewsTest, AStaleSessionIsCancelledBeforeAnyCacheIsRead) {
    auto model = signedInModel();
    const ZorvaneSharePreviewSession current = sessionOf(*model);
    const ZorvaneSharePreviewCacheKey key{"acct-1", "thumbnail:i1", "v1-r3-s0"};
    // The pixels are left unset, since only the presence of the image matters here.
    QImage held(4, 4, QImage::Format_RGB32);
    images.insert(held, key);
    const std::uint64_t access = images.accessCount();

    // The key of another account than the session's.
    auto otherAccount = loadThumbnail(*model, true, current, ZorvaneSharePreviewCacheKey{"acct-2", "thumbnail:i1", "v1-r3-s0"});
    EXPECT_EQ(failureOf(otherAccount), "cancelled");
    // A session made before a clear-all, even with its image in memory.
    images.clearPreviewCaches();
    // The clear emptied the memory, so the image is put back: the load must be refused although a
    // hit is waiting.
    images.insert(held, key);
    // Read after the insert, so the comparison below covers the load alone.
    const std::uint64_t accessAfterClear = images.accessCount();
    auto beforeClear = loadThumbnail(*model, true, current, key);
    EXPECT_EQ(failureOf(beforeClear), "cancelled");
    EXPECT_EQ(images.accessCount(), accessAfterClear) << "the memory was not even looked at";
    // Shows that the counter does move, so the equality above means something.
    EXPECT_GT(accessAfterClear, access);
    EXPECT_EQ(previewRequests(), 0u);
}

TEST_F(SharePreviewsTest, BytesThatDoNotDecodeAreDroppedAndFetchedOnceMore) {
    auto model = signedInModel();
    const Bytes damaged = [] {
        QImage noise(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) noise.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, (x * y) & 255));
        Bytes png = encodedWithQt(noise, "PNG");
        const std::string idat = "IDAT";
        const auto found = std::search(png.begin(), png.end(), idat.begin(), idat.end());
        // Flips bits in bytes 8 to 199 counted from the IDAT tag, 192 in all. The start of the
        // file stays whole, so the data still looks like an image. The tag must be found with at
        // least 200 bytes from it to the end.
        for (auto at = found + 8; at < found + 200; ++at) *at ^= 0x5A;
        return png;
    }();
    // These two checks secure the premise: the quick test accepts the data while the real decoding
    // fails. Otherwise the rows below would not reach the second fetch.
    ASSERT_TRUE(ZorvaneSharePreviewImages::isDecodablePreviewData(damaged));
    ASSERT_TRUE(ZorvaneSharePreviewImages::decodePreviewImage(damaged, 768).isNull());

    struct Row {
        const char* name;
        std::string served;
        std::string failure;
        std::size_t requests;
    };
    // Each row costs one request: the damaged disk copy is replaced by a single fetch, and a bad
    // fresh copy is not fetched again.
    const std::vector<Row> rows = {
        {"the fresh copy decodes", text(jpegOf(Qt::blue)), "", 1},
        {"the fresh copy fails too", text(damaged), "Zorvane Share response is invalid: presentation preview is not a decodable image", 1},
        {"three bytes from the server", "\xFF\xD8\xFF", "Zorvane Share response is invalid: presentation preview is not a decodable image", 1},
    };
    int token = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new token for each row gives a new URL and key, so no row meets the entries of
        // another.
        const Url url = routes.addMediaPreview("t" + std::to_string(++token), row.served);
        const ZorvaneSharePreviewCacheKey key{"acct-1", "url-preview:" + url.toString(), "r"};
        // A damaged copy already on disk under the key.
        disk.data(key, model->accountGeneration(), [&] { return damaged; });
        const std::size_t before = previewRequests();
        auto outcome = loadURL(*model, url);
        EXPECT_EQ(failureOf(outcome), row.failure);
        EXPECT_EQ(previewRequests() - before, row.requests);
        // The copy left on disk is the good one, or none at all.
        std::atomic<int> loads{0};
        // The loader runs only if the disk has nothing under the key, so counting its runs tells
        // whether a copy was left.
        const auto left = disk.data(key, model->accountGeneration(), [&] {
            ++loads;
            return Bytes{1, 2, 3, 4};
        });
        // A successful row expects 1 - 1 = 0 loader runs, because the good copy is there; a failed
        // row expects 1 - 0 = 1.
        EXPECT_EQ(loads.load(), 1 - int(row.failure.empty()));
        EXPECT_EQ(images.image(key).has_value(), row.failure.empty());
        // Takes away whatever the probe above left under the key.
        disk.remove(key);
    }
}

TEST_F(SharePreviewsTest, AnImageDecodedAcrossASignOutIsReturnedButNotStored) {
    auto model = signedInModel();
    const ZorvaneSharePreviewSession session = sessionOf(*model);
    const ZorvaneSharePreviewCacheKey key{"acct-1", "thumbnail:i1", "v1-r3-s0"};
    // Checks pass at the start, in the loader before and after the fetch, and after the disk
    // lookup; the sign-out comes while the image decodes.
    const auto ending = std::make_shared<EndingSession>(4);
    ShareViewModel* fetcher = model.get();
    const ZorvaneShareItem wanted = item;
    auto outcome = onWorker<QImage>([&, ending, fetcher, wanted] {
        return images.load(key, session, ending, true, [fetcher, wanted] { return fetcher->thumbnailPreviewData(wanted); });
    });
    // Four checks have used the counter up, so the next one fails. The caller still gets its
    // picture, but memory must not keep it for an account that has signed out.
    EXPECT_FALSE(outcome.get().isNull());
    EXPECT_FALSE(images.image(key).has_value());
    EXPECT_EQ(images.thumbnailCount(), 0);
}

TEST_F(SharePreviewsTest, AWindowSigningOutDoesNotFailAnotherWindowsJoinedLoad) {
    auto first = signedInModel();
    auto second = makeModel();
    restoreAndWait(*second, 0);
    // Joining depends on this: the disk cache is asked by key and generation, so differing
    // generations could keep the loads apart.
    ASSERT_EQ(sessionOf(*first), sessionOf(*second)) << "both windows at one account generation";

    auto gate = std::make_shared<TestGate>();
    routes.holdPreviews(gate);
    auto firstLoad = loadThumbnail(*first);
    // The first request must be at the server before the second load starts, so that the second
    // finds a fetch to join.
    ASSERT_TRUE(gate->waitForArrivals(1));
    auto secondLoad = loadThumbnail(*second);
    // Both callers must be waiting on the disk cache before the sign-out; otherwise the second
    // load might start afterwards and prove nothing about joining.
    ASSERT_TRUE(QTest::qWaitFor([&] { return disk.waitingCallers() >= 2; }, kestrune::testing::kHangGuardMs));

    first->resetToSignedOut();
    gate->release();
    // The first load's own session has ended, so it is cancelled, while the fetch it began still
    // serves the second window.
    EXPECT_EQ(failureOf(firstLoad), "cancelled");
    const QImage image = secondLoad.get();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(images.image({"acct-1", "thumbnail:i1", "v1-r3-s0"}).has_value());
}

}  // namespace
