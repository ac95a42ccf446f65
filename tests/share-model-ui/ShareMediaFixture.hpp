#pragma once

#include "ShareModelFixture.hpp"

#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneMetadataEndpointRoute.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::testing {

// A signed-in model of acct-1 whose space "own" holds files with real bytes on the server, with
// the server's original downloads and metadata endpoint, a folder photo library and a metadata
// cache of the test's own.
class ShareMediaFixture : public ShareModelFixture {
protected:
    ShareMediaFixture() { libraries.addSpace("acct-1", "own", "Own", "owner"); }
    // A request a test held may still be answered after the test: the routes below must outlive it.
    ~ShareMediaFixture() override { server.http().stop(); }

    // Adds a file to "own" with these bytes; `fields` add to or replace the wire record's.
    ZorvaneShareItem addFile(const std::string& id, const std::string& name, std::string_view bytes,
                             nlohmann::json fields = nlohmann::json::object()) {
        auto& library = libraries.library("acct-1");
        nlohmann::json record = {{"id", id}, {"kind", "file"}, {"name", name}, {"size", bytes.size()}};
        record.update(fields);
        library.addItem("own", record);
        library.setItemContent(id, server.contentStore().addBytes(bytes));
        return ZorvaneShareItem::fromJson(record, "item");
    }
    ZorvaneShareItem addFolder(const std::string& id) {
        const nlohmann::json record = {{"id", id}, {"kind", "folder"}, {"name", "Dir"}};
        libraries.library("acct-1").addItem("own", record);
        return ZorvaneShareItem::fromJson(record, "item");
    }

    void prepare(IOSShareViewModel& model) {
        model.setPhotoLibrary(photos);
        model.setMetadataCache(metadataCache);
    }
    std::unique_ptr<IOSShareViewModel> connected() {
        saveSession("acct-1");
        auto model = makeModel();
        prepare(*model);
        restoreAndWait(*model, 1);
        return model;
    }
    std::unique_ptr<IOSShareViewModel> signedOut() {
        auto model = makeModel();
        prepare(*model);
        return model;
    }

    // Verified originals still in the download folder (part files included).
    static std::vector<std::filesystem::path> downloadsLeft() {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        const auto folder = ZorvaneShareClient::downloadDirectory();
        for (std::filesystem::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored)) {
            files.push_back(it->path());
        }
        return files;
    }
    std::size_t requestsUnder(std::string_view prefix) {
        std::size_t count = 0;
        for (const auto& request : server.http().requests()) count += request.path.starts_with(prefix);
        return count;
    }

    // Runs a direct call and waits for its one answer.
    template <class T, class Start>
    ShareResult<T> await(Start start) {
        std::optional<ShareResult<T>> result;
        start([&](ShareResult<T> answer) { result = std::move(answer); });
        EXPECT_TRUE(waitAdvancing([&] { return result.has_value(); }));
        return result ? std::move(*result) : ShareResult<T>{};
    }

    ZorvaneDownloadRoutes downloads{server, libraries.library("acct-1")};
    ZorvaneMetadataEndpointRoute metadataRoute{server};
    FolderPhotoLibrary photos{roots.root() / "photos"};
    ZorvaneShareMetadataCache metadataCache{roots.root() / "metadata"};
};

}  // namespace kestrune::testing
