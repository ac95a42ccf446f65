// The development server as a process of its own, reached the way a development build reaches it:
// through the development trust read from what the program printed, with verification on.
#include "ShareModelFixture.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "platform/net/DevelopmentTrust.hpp"
#include "share-client/ZorvaneLibraryMediaFilter.hpp"
#include "share-client/ZorvaneLibrarySort.hpp"
#include "share-client/ZorvaneSharePreviewCacheKeys.hpp"
#include "share-client/ZorvaneSharePreviewFetch.hpp"
#include "support/HangGuard.hpp"

#include <QProcess>

#include <future>
#include <map>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Drives the server program as a child process and puts one long scenario through the values it
// prints. start() has to succeed first, because postLogin() and the test body read the address,
// credentials and certificate path out of the printed map with at(), which throws for a missing
// key. The scenario signs in with a form post, hands the resulting cookie to the model, and then
// reads and copies library content through that one model. Items picked from the first photo page
// feed the later preview, download and copy steps. The last step stops the program and looks at
// what it leaves behind.
class DevServerProgramTest : public ShareModelFixture {
protected:
    // Matters when a failed ASSERT ends the test early: the program is then still running and is
    // asked to quit, with a bounded wait. After a full run it has already exited and the branch is
    // skipped.
    ~DevServerProgramTest() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            program.waitForFinished(kestrune::testing::kHangGuardMs);
        }
    }

    // Starts the program and reads its "key: value" lines up to the one that says it serves.
    bool start(const std::filesystem::path& fixtures) {
        // Returns before the program is up. A launch that fails shows as the NotRunning state in
        // the wait below.
        program.start(QStringLiteral(KESTRUNE_DEV_SERVER), {QStringLiteral("--fixtures"), QString::fromStdString(fixtures.string())});
        // Waiting through qWaitFor keeps the event loop turning, which QProcess needs to deliver
        // output and state changes. The predicate also holds when the program dies, so the result
        // is combined with the serving flag to tell the two endings apart.
        return QTest::qWaitFor(
            [&] {
                // Only whole lines are taken; a line that has half arrived stays buffered until a
                // later poll.
                while (program.canReadLine()) {
                    const std::string line = program.readLine().trimmed().toStdString();
                    if (line.starts_with("Serving")) serving = true;
                    if (const auto colon = line.find(": "); colon != std::string::npos) {
                        printed[line.substr(0, colon)] = line.substr(colon + 2);
                    }
                }
                // An early exit ends the wait at once instead of using up the three minutes.
                return serving || program.state() == QProcess::NotRunning;
            },
            180000) &&
               serving;
    }

    // The login page's form, as a browser posts it; the session cookie it sets, if any.
    std::optional<HttpCookie> postLogin(const HttpSessionConfiguration& configuration, const std::string& password) {
        HttpSession browser(configuration);
        HttpRequest post("POST", Url::parse(printed.at("origin")).resolve("login"));
        post.headers.set("Content-Type", "application/x-www-form-urlencoded");
        // Both values go in without percent-encoding, so this relies on a printed name and
        // password whose characters a form carries unchanged.
        const std::string form = "username=" + printed.at("user name") + "&password=" + password;
        post.body = std::vector<std::uint8_t>(form.begin(), form.end());
        // Leaves the redirect unfollowed so that the 303 itself can be checked; following it would
        // report the status of the page behind it.
        post.redirects = RedirectPolicy::returnRedirect;
        // A 303 is the mark of an accepted login. Any other status counts as a refusal, whatever
        // cookies came with it.
        if (browser.send(post).status != 303) return std::nullopt;
        for (const HttpCookie& cookie : browser.cookieStore()->allCookies()) {
            if (cookie.name == ZorvaneTestServer::sessionCookieName) return cookie;
        }
        return std::nullopt;
    }

    QProcess program;
    // Set once by start() and not cleared again, so one fixture object serves one start of the
    // program.
    bool serving = false;
    // Printed key to value, filled by start(). The test looks up "origin", "port", "user name",
    // "password", "ca file" and "media host".
    std::map<std::string, std::string> printed;
};

TEST_F(DevServerProgramTest, AModelTrustingItSignsInWithThePrintedPasswordLoadsTheSamplesAndDecodesAThumbnail) {
    const auto fixtures = sharedFixtures("livephoto-real");
    // A machine without the samples skips the test instead of failing it.
    if (!fixtures) GTEST_SKIP() << "the shared sample folder is not here";
    ASSERT_TRUE(start(*fixtures)) << program.readAllStandardError().toStdString();
    const std::string port = printed.at("port");
    EXPECT_EQ(printed.at("origin"), "https://share.kestrune.test:" + port + "/");
    // The file has to exist while the program runs; the end of the test checks that it is gone
    // after the exit.
    EXPECT_TRUE(std::filesystem::is_regular_file(printed.at("ca file")));

    // The development build's reading of the two values, from what the program printed.
    const auto trust = DevelopmentTrust::parse(printed.at("ca file"), "share.kestrune.test:" + port +
                                                                          ",media.kestrune.test:" + port +
                                                                          ",media.kestrune.test:443:" + port);
    ASSERT_TRUE(trust);
    HttpSessionConfiguration configuration;
    // Keeps the outcome independent of proxy variables set on the machine, which could send
    // requests for these host names elsewhere.
    configuration.useEnvironmentProxy = false;
    // Has to come before postLogin() and before the configuration is copied into the services, as
    // both need the trust it adds.
    trust->applyTo(configuration);

    EXPECT_FALSE(postLogin(configuration, printed.at("password") + "x").has_value()) << "a wrong password signs nobody in";
    const auto cookie = postLogin(configuration, printed.at("password"));
    ASSERT_TRUE(cookie);

    // A window's model on those settings; the sign-in sheet's Done reads the page's cookie.
    const ZorvaneShareSettings settings =
        ZorvaneShareSettings::make(printed.at("origin"), printed.at("media host"), "the development server");
    // Declared before the model, so it is destroyed after it; the services hand it out by
    // reference.
    ZorvaneShareSessionVault devVault{std::make_shared<ZorvaneShareSystemKeychain>(keychain), settings.origin};
    settingsSource = [settings] { return settings; };
    services.sessionConfiguration = configuration;
    services.vault = [&devVault]() -> ZorvaneShareSessionVault& { return devVault; };
    auto model = makeModel();
    webView.setCookie(*cookie);
    model->runOperation("Connecting to Zorvane Share…", false,
                        [&](ShareOperationContext& context) { model->completeWebSignIn(context); });
    // Waits for both, since being connected alone does not say that the sign-in operation has
    // ended.
    ASSERT_TRUE(waitAdvancing([&] { return model->isConnected() && !model->isBusy(); })) << model->errorMessage().value_or("");
    EXPECT_EQ(model->authenticatedAccountID(), "dev");
    EXPECT_EQ(model->spaces().size(), 3u) << "one owned, one edited, one viewer-only space";

    // Two layers: the outer optional says that an answer arrived, the inner value whether it was a
    // success.
    std::optional<ShareResult<ZorvaneLibraryPhotosPage>> loaded;
    model->loadLibraryPhotos(ZorvaneLibrarySort::capture, ZorvaneLibraryMediaFilter::all, {},
                             [&](ShareResult<ZorvaneLibraryPhotosPage> result) { loaded = std::move(result); });
    ASSERT_TRUE(waitAdvancing([&] { return loaded.has_value(); }));
    ASSERT_TRUE(loaded->value) << errorText(loaded->error);
    std::map<std::string, int> kinds;
    std::optional<ZorvaneShareItem> still;
    std::optional<ZorvaneShareItem> archive;
    for (const ZorvaneShareItem& item : loaded->value->items) {
        // Items without a media type are counted under "none" and are excused from the capture
        // time check below, as movies are.
        const std::string kind = item.mediaType.value_or("none");
        ++kinds[kind];
        // The first still and the first archive are kept for the thumbnail, download and copy
        // steps further down.
        if (kind == "still" && !still) still = item;
        if (kind == "vessa" && !archive) archive = item;
        EXPECT_TRUE(item.captureTime || kind == "video" || kind == "none") << item.displayName();
    }
    // The five Live Photo pairs of the samples, the stills and the movies.
    EXPECT_EQ(kinds["vessa"], 5);
    EXPECT_GT(kinds["still"], 0);
    EXPECT_GT(kinds["video"], 0);
    ASSERT_TRUE(still && archive);

    // What the Collections tab shows: people on the pictures with recognition on in the cloud,
    // clusters on the map, one created link with its preview.
    std::optional<ShareResult<ZorvaneLibraryPeopleResponse>> people;
    // The three reads start together and write to separate optionals, so one wait covers them in
    // whatever order they answer.
    model->loadPeople([&](ShareResult<ZorvaneLibraryPeopleResponse> result) { people = std::move(result); });
    std::optional<ShareResult<std::vector<ZorvaneLibraryMapCluster>>> clusters;
    // The bounds span the whole globe, so the clusters do not depend on where the samples were
    // taken.
    model->loadLibraryMap(90, -90, 180, -180, 3,
                          [&](ShareResult<std::vector<ZorvaneLibraryMapCluster>> result) { clusters = std::move(result); });
    std::optional<ShareResult<std::vector<ZorvaneShareDownloadLink>>> links;
    model->loadDownloadLinks([&](ShareResult<std::vector<ZorvaneShareDownloadLink>> result) { links = std::move(result); });
    ASSERT_TRUE(waitAdvancing([&] { return people && clusters && links; }));
    ASSERT_TRUE(people->value && clusters->value && links->value);
    EXPECT_TRUE(people->value->enabled);
    EXPECT_EQ(people->value->mode, "cloud");
    int named = 0, pinned = 0;
    for (const auto& person : people->value->people) {
        // The booleans add as 0 or 1. With named above zero and below the total, at least one
        // person has a name and at least one has none.
        named += person.name.has_value();
        pinned += person.isPinned();
        EXPECT_TRUE(person.coverItem && person.coverFace) << person.id;
    }
    EXPECT_GT(named, 0);
    EXPECT_LT(named, int(people->value->people.size())) << "one unnamed";
    EXPECT_GT(pinned, 0);
    EXPECT_GE(clusters->value->size(), 3u);
    ASSERT_EQ(links->value->size(), 1u);
    EXPECT_TRUE(links->value->front().previewURL);

    // Thumbnails through the previews' own path: fetched by the model, checked and decoded.
    TemporaryDirectory cacheFolder;
    // The cache and the marks are declared before the image loader built from them, so they
    // outlive it.
    ZorvaneSharePreviewCache disk{cacheFolder / "previews", ZorvaneSharePreviewCache::Limits::standard()};
    ZorvaneUnavailableSharePreviews marks;
    ZorvaneSharePreviewImages images{disk, {cacheFolder / "legacy"}, marks};
    // Built after the sign-in, so it carries the generation of the account that is now connected.
    const ZorvaneSharePreviewSession session{"dev", model->accountGeneration(), ZorvaneSharePreviewImages::cacheRevision()};
    const auto source = model->previewSource();
    for (const ZorvaneShareItem& item : {*still, *archive}) {
        SCOPED_TRACE(item.displayName());
        ShareViewModel* fetcher = model.get();
        // load() returns the finished image, so it runs on another thread while the main thread
        // keeps processing events for whatever the fetch needs from it. The raw model pointer
        // holds because a future from std::async waits for its task when destroyed, and it is
        // destroyed before the model.
        auto thumbnail = std::async(std::launch::async, [&images, &session, source, fetcher, item] {
            return images.load(thumbnailPreviewCacheKey(item, "dev"), session, source, true,
                               [fetcher, item] { return fetcher->thumbnailPreviewData(item); });
        });
        // A zero wait only polls the future; calling get() straight away would block the event
        // loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
        const QImage image = thumbnail.get();
        EXPECT_FALSE(image.isNull());
        EXPECT_LE(std::max(image.width(), image.height()), 400) << "a grid-sized thumbnail, not the picture";
    }

    // The archive's original downloads and verifies against what the server lists.
    std::optional<ShareResult<std::filesystem::path>> downloaded;
    model->downloadOriginal(*archive, {}, [&](ShareResult<std::filesystem::path> result) { downloaded = std::move(result); });
    ASSERT_TRUE(waitAdvancing([&] { return downloaded.has_value(); }));
    ASSERT_TRUE(downloaded->value) << errorText(downloaded->error);
    // An item without a listed size turns -1 into the largest unsigned value, which no file
    // matches, so a missing size fails here.
    EXPECT_EQ(std::filesystem::file_size(*downloaded->value), static_cast<std::uintmax_t>(archive->size.value_or(-1)));

    // The Passkeys page lists the account's passkey.
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy() && !model->hasRunningWork(); }));
    // A null exception pointer means success, so the optional around it is what shows that the
    // callback ran.
    std::optional<std::exception_ptr> passkeysLoaded;
    model->loadPasskeys([&](std::exception_ptr error) { passkeysLoaded = error; });
    ASSERT_TRUE(waitAdvancing([&] { return passkeysLoaded.has_value(); }));
    ASSERT_FALSE(*passkeysLoaded) << errorText(*passkeysLoaded);
    EXPECT_EQ(model->passkeys().size(), 1u);

    // A video and a still added to another album are new items of the same bytes: the copy's
    // stream and thumbnail come as the source's do.
    const ZorvaneShareSpace* family = nullptr;
    for (const ZorvaneShareSpace& space : model->spaces()) {
        if (space.name == "Family") family = &space;
    }
    ASSERT_TRUE(family);
    std::optional<ZorvaneShareItem> video;
    for (const ZorvaneShareItem& item : loaded->value->items) {
        // Takes a video from outside the target space, so that copying it there has to create a
        // new item.
        if (item.mediaType == "video" && item.spaceID != family->id && !video) video = item;
    }
    ASSERT_TRUE(video);
    ASSERT_NE(still->spaceID, family->id) << "the first still lives in the vault";
    for (const ZorvaneShareItem& source : {*video, *still}) {
        model->copyItem(source, *family);
        // Each copy has to finish before the next starts, as both go through the model's one
        // runner.
        ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
        ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    }
    model->selectSpace(family->id);
    ASSERT_TRUE(waitAdvancing([&] { return !model->isBusy(); }));
    std::map<std::string, std::string> copies;  // source id → copy id
    for (const ZorvaneShareItem& item : model->items()) {
        for (const ZorvaneShareItem& source : {*video, *still}) {
            // A copy keeps the display name but gets its own id, so the name finds the pair and
            // the id test rules out the source itself.
            if (item.displayName() == source.displayName() && item.id != source.id) copies[source.id] = item.id;
        }
    }
    ASSERT_EQ(copies.size(), 2u);
    // Only the id changes; the size and the other fields stay those of the source, while the
    // request names the copy.
    ZorvaneShareItem videoCopy = *video;
    videoCopy.id = copies.at(video->id);
    std::optional<ShareResult<Url>> streamed;
    model->streamURL(videoCopy, [&](ShareResult<Url> result) { streamed = std::move(result); });
    ASSERT_TRUE(waitAdvancing([&] { return streamed.has_value(); }));
    ASSERT_TRUE(streamed->value) << errorText(streamed->error);
    // The reader is built here on the main thread by the capture, and only the read runs on the
    // other thread.
    auto firstRange = std::async(std::launch::async, [reader = model->streamRangeFetcher()(*streamed->value)] {
        return reader(0, 1024);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstRange.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    ZorvaneStreamRangeSession::Range range;
    // get() rethrows what the reader threw, which becomes a test failure with its text.
    ASSERT_NO_THROW(range = firstRange.get());
    EXPECT_EQ(range.bytes.size(), 1024u);
    // The total is the length of the whole file, not of the 1024 bytes read, and has to equal the
    // source's size.
    EXPECT_EQ(range.total, video->size.value_or(-1));

    ZorvaneShareItem stillCopy = *still;
    stillCopy.id = copies.at(still->id);
    ShareViewModel* fetcher = model.get();
    // The captured source is the model's preview source from above; the loops in between used the
    // same name for items.
    auto copyThumbnail = std::async(std::launch::async, [&images, &session, source, fetcher, stillCopy] {
        return images.load(thumbnailPreviewCacheKey(stillCopy, "dev"), session, source, true,
                           [fetcher, stillCopy] { return fetcher->thumbnailPreviewData(stillCopy); });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return copyThumbnail.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    EXPECT_FALSE(copyThumbnail.get().isNull());

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(kestrune::testing::kHangGuardMs));
    // A zero code, together with the removed file, shows that the program went through its own
    // shutdown.
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(printed.at("ca file"))) << "the program's temporary folder went with it";
}

}  // namespace
