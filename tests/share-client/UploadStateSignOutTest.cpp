// The sharing client's transfer stores: where they lie, the clock they expire by, and that
// signing out takes every persisted upload with it.
#include "support/ShareClientFixture.hpp"

#include <set>

using namespace kestrune;
using namespace kestrune::testing;

namespace fs = std::filesystem;

namespace {

const std::string idA = "0123456789abcdef0123456789abcdef";
const std::string idB = "fedcba9876543210fedcba9876543210";

// The source key and locator are built from the id, so two ids give two uploads that can be looked
// up separately, while account, space and content key stay the same. The phase is uploading, so
// updatedAtMs decides how old an open upload looks.
ZorvaneUploadState uploadState(const std::string& stateId, std::int64_t updatedAtMs) {
    ZorvaneUploadState state;
    state.stateId = stateId;
    state.sourceKey = "file:space-1::/home/ada/" + stateId;
    state.contentKey = "content";
    state.phase = ZorvaneUploadPhase::uploading;
    state.uploadKey = std::string(32, 'a');
    state.spaceId = "space-1";
    state.sourceLocator = "/home/ada/" + stateId;
    state.name = "a.heic";
    state.mime = "image/heic";
    state.wholeSha256 = std::string(64, 'e');
    state.accountId = "acct-1";
    state.updatedAtMs = updatedAtMs;
    return state;
}

// Lists one level into a set, so comparisons don't depend on the order in which the file system
// returns entries. A missing folder makes directory_iterator throw, so the folder has to exist
// wherever this is used.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class UploadStateSignOutTest : public ShareClientFixture {};

TEST_F(UploadStateSignOutTest, TheStoresShareOneFolderUnderTheDataHome) {
    auto client = makeClient();
    const fs::path folder = fixtureRoots.root() / "data" / "KestruneIOS" / "upload-state";
    EXPECT_EQ(client->uploadStore().directory(), folder);
    EXPECT_EQ(client->downloadLinkCreateStore().fileURL(), folder / "pending-download-link.json");
    EXPECT_TRUE(fs::is_directory(folder)) << "made with the client";
    EXPECT_EQ(client->uploadStore().openTTLMs(), 604'800'000);
    EXPECT_EQ(client->uploadStore().committedTTLMs(), 2'592'000'000);
}

TEST_F(UploadStateSignOutTest, WithoutADataHomeBothStoresLieInThePrivateTemporaryFolder) {
    // A regular file at this path can't hold subfolders, so nothing can be created beneath it. It
    // has to be in place before makeClient, because the folder is settled when the client is
    // built.
    writeFile(fixtureRoots.root() / "data", "a file where the data home should be");
    auto client = makeClient();
    const fs::path folder = fixtureRoots.root() / "tmp" / "KestruneIOS-upload-state";
    EXPECT_EQ(client->uploadStore().directory(), folder);
    client->uploadStore().save(uploadState(idA, 0));
    (void)client->downloadLinkCreateStore().clientKey("fingerprint");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{idA + ".json", "pending-download-link.json"}));
}

TEST_F(UploadStateSignOutTest, RecordsExpireByTheClientsDate) {
    const std::int64_t week = 604'800'000;
    // One week is 604,800,000 ms, which is 604,800 s here. The date lambda below captures this
    // variable by reference, so raising it later moves the client's date without building a new
    // client.
    double nowSeconds = week / 1000.0;
    auto client = std::make_unique<ZorvaneShareClient>(ZorvaneShareClient::Dependencies{
        server.settings(), server.sessionConfiguration(), vault, sharedCookies, webView, mainExecutor, clock,
        [&] { return Date{nowSeconds}; }});
    const ZorvaneUploadState state = uploadState(idA, 0);
    client->uploadStore().save(state);
    EXPECT_EQ(client->uploadStore().latestStateBySourceKey(state.sourceKey, "acct-1"), state) << "exactly a week old";
    // One millisecond more makes the age 604,800,001 ms, just past the open limit of 604,800,000.
    // An age equal to the limit still counts as fresh.
    nowSeconds += 0.001;
    EXPECT_EQ(client->uploadStore().latestStateBySourceKey(state.sourceKey, "acct-1"), std::nullopt);
}

TEST_F(UploadStateSignOutTest, SignOutTakesEveryUploadStateAndThePendingLinkKey) {
    auto client = makeClient();
    connectWithNewSession(*client);
    ZorvaneUploadStateStore& store = client->uploadStore();
    const fs::path folder = store.directory();
    // Stamped with the default clock instead of 0, so that old age isn't what hides the records
    // after sign-out.
    store.save(uploadState(idA, ZorvaneUploadStateStore::defaultClock()));
    store.save(uploadState(idB, ZorvaneUploadStateStore::defaultClock()));
    // A half-written record: the state's id, a further part and .tmp, with its JSON cut off in the
    // middle. Sign-out has to remove it although it can't be parsed, while notes.txt shows that
    // the folder isn't simply emptied.
    writeFile(folder / (idB + ".1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp"), "{\"ver");
    (void)client->downloadLinkCreateStore().clientKey("fingerprint");
    writeFile(folder / "notes.txt", "not ours");

    client->logout();
    // Checked before waitForServerLogout, so the local files must be gone by the time logout
    // returns.
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"notes.txt"});
    client->waitForServerLogout();

    // Nothing comes back after the next sign-in, in this client or a new one.
    connectWithNewSession(*client);
    // The helper is called just for its source key, which depends on the id, so the stamp of 0 has
    // no effect on the lookup.
    EXPECT_EQ(store.latestStateBySourceKey(uploadState(idA, 0).sourceKey, "acct-1"), std::nullopt);
    auto restarted = makeClient();
    EXPECT_EQ(restarted->uploadStore().latestStateBySourceKey(uploadState(idB, 0).sourceKey, "acct-1"), std::nullopt);
}

TEST_F(UploadStateSignOutTest, AnIsolatedClientsSignOutLeavesTheTransferStores) {
    const std::string value = server.signIn("acct-1");
    auto scene = makeClient();
    scene->uploadStore().save(uploadState(idA, ZorvaneUploadStateStore::defaultClock()));
    (void)scene->downloadLinkCreateStore().clientKey("fingerprint");

    // The cookie passed here sets this client apart from scene, which is built without one. Its
    // logout must leave both files that were written through scene.
    auto isolated = makeClient(server.sessionCookie(value));
    isolated->connect(ZorvaneShareSessionSource::saved());
    isolated->logout();
    EXPECT_EQ(namesIn(scene->uploadStore().directory()),
              (std::set<std::string>{idA + ".json", "pending-download-link.json"}));
}

}  // namespace
