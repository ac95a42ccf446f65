#pragma once

#include "ShareModelFixture.hpp"

#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "support/PhotoSaveSources.hpp"
#include "support/ZorvaneMetadataEndpointRoute.hpp"

#include <optional>
#include <string_view>

namespace kestrune::testing {

// A signed-in model of acct-1 whose space "own" holds files with real bytes on the server, with
// the server's original downloads and metadata endpoint, a folder photo library and a metadata
// cache of the test's own.
class ShareMediaFixture : public ShareModelFixture, public PhotoSaveSources {
protected:
    ShareMediaFixture() : PhotoSaveSources(server, libraries, roots.root()) {}
    // A request a test held may still be answered after the test: the server stops before the
    // routes go.
    ~ShareMediaFixture() override { server.http().stop(); }

    void prepare(ShareViewModel& model) {
        model.setPhotoLibrary(photos);
        model.setMetadataCache(metadataCache);
    }
    std::unique_ptr<ShareViewModel> connected() {
        saveSession("acct-1");
        auto model = makeModel();
        prepare(*model);
        restoreAndWait(*model, 1);
        return model;
    }
    std::unique_ptr<ShareViewModel> signedOut() {
        auto model = makeModel();
        prepare(*model);
        return model;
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

    ZorvaneMetadataEndpointRoute metadataRoute{server};
    ZorvaneShareMetadataCache metadataCache{roots.root() / "metadata"};
};

}  // namespace kestrune::testing
