#include "share-model/ui/ShareViewModel.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/WorkerPool.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-wire/ZorvaneShareError.hpp"

namespace kestrune {

namespace {
// The larger of the client's two preview gates, so the pool adds no fetch limit below theirs.
constexpr std::size_t kMediaWorkers = 4;
}  // namespace

struct ShareViewModel::PreviewMedia final : ZorvaneSharePreviewSource {
    PreviewMedia(std::shared_ptr<Mirror> mirror, ShareViewModel& model) : mirror(std::move(mirror)), model(&model) {}

    bool isPreviewSessionCurrent(const std::string& accountID, std::uint64_t accountGeneration,
                                 std::uint64_t cacheRevision) const override {
        if (ended) return false;
        const bool current = mirror->read([&](const Session& session) {
            return session.isConnected && session.accountGeneration == accountGeneration && session.accountID == accountID;
        });
        return current && cacheRevision == ZorvaneSharePreviewImages::cacheRevision();
    }

    // Checks the connection (and that the item is no folder) before anything is asked, then runs
    // `call` on the pool and waits for it.
    template <class F>
    PreviewBytes run(const ZorvaneShareItem* item, F call) {
        const bool connected = mirror->read([](const Session& session) { return session.isConnected; });
        if (!connected || (item && item->isFolder())) throw ZorvaneShareError::notAuthenticated();
        ZorvaneShareClient* signedIn = nullptr;
        {
            std::lock_guard lock(mutex);
            signedIn = client;
        }
        if (!signedIn) throw ZorvaneShareError::notAuthenticated();
        // A preview that waits on the server is one of the window's waits, like its other calls.
        tellModel([](ShareViewModel& model) { model.beginServerWait(); });
        try {
            PreviewBytes bytes = pool.run<PreviewBytes>([signedIn, call = std::move(call)] { return call(*signedIn); });
            tellModel([](ShareViewModel& model) { model.endPreviewWait(nullptr); });
            return bytes;
        } catch (...) {
            tellModel([error = std::current_exception()](ShareViewModel& model) { model.endPreviewWait(error); });
            throw;
        }
    }

    // Runs `work` on the model's main thread, unless the model has gone.
    void tellModel(std::function<void(ShareViewModel&)> work) {
        std::lock_guard lock(mutex);
        if (model) model->post([target = model, work = std::move(work)] { work(*target); });
    }

    const std::shared_ptr<Mirror> mirror;
    std::atomic<bool> ended{false};
    std::mutex mutex;
    ZorvaneShareClient* client = nullptr;
    // Cut (under the mutex) as the model goes; the model drops the work still queued for it.
    ShareViewModel* model = nullptr;
    WorkerPool pool{kMediaWorkers};
};

std::shared_ptr<ShareViewModel::PreviewMedia> ShareViewModel::makePreviewMedia() {
    return std::make_shared<PreviewMedia>(mirror_, *this);
}

void ShareViewModel::endPreviewWait(const std::exception_ptr& error) {
    endServerWait();
    // One cell's missing preview is the cell's own; a server that stopped answering is the window's.
    if (error && isConnected_ && isRequestTimeOut(error)) setErrorMessage(kRequestTimedOutText);
}

void ShareViewModel::publishPreviewClient() {
    std::lock_guard lock(previewMedia_->mutex);
    previewMedia_->client = client_.get();
}

void ShareViewModel::shutDownPreviewMedia() {
    previewMedia_->ended = true;
    previewMedia_->pool.shutDown();
    std::lock_guard lock(previewMedia_->mutex);
    previewMedia_->client = nullptr;
    previewMedia_->model = nullptr;
}

ShareViewModel::PreviewBytes ShareViewModel::thumbnailPreviewData(const ZorvaneShareItem& item) const {
    return previewMedia_->run(&item, [item](ZorvaneShareClient& client) { return client.previewData(item, true); });
}

ShareViewModel::PreviewBytes ShareViewModel::presentationPreviewData(const ZorvaneShareItem& item) const {
    return previewMedia_->run(&item, [item](ZorvaneShareClient& client) { return client.previewData(item, false); });
}

ShareViewModel::PreviewBytes ShareViewModel::previewData(const Url& url) const {
    return previewMedia_->run(nullptr, [url](ZorvaneShareClient& client) { return client.remoteImageData(url); });
}

std::shared_ptr<const ZorvaneSharePreviewSource> ShareViewModel::previewSource() const {
    return previewMedia_;
}

ZorvaneShareSettings ShareViewModel::previewSettings() { return client().settings(); }

bool ShareViewModel::isPreviewSessionCurrent(const std::string& accountID, std::uint64_t accountGeneration,
                                                std::uint64_t cacheRevision) const {
    return previewMedia_->isPreviewSessionCurrent(accountID, accountGeneration, cacheRevision);
}

// ---- Preview views and prefetch ----
// The same calls as the three above, through the shared media state instead of the model.

ShareViewModel::ItemPreviewFetcher ShareViewModel::itemPreviewFetcher() const {
    return [media = previewMedia_](const ZorvaneShareItem& item, bool thumbnail) {
        return media->run(&item, [item, thumbnail](ZorvaneShareClient& client) {
            return client.previewData(item, thumbnail);
        });
    };
}

ShareViewModel::URLPreviewFetcher ShareViewModel::urlPreviewFetcher() const {
    return [media = previewMedia_](const Url& url) {
        return media->run(nullptr, [url](ZorvaneShareClient& client) { return client.remoteImageData(url); });
    };
}

// ---- Video streams ----

ShareViewModel::StreamRangeFetcher ShareViewModel::streamRangeFetcher() const {
    return [media = previewMedia_, base = services_.sessionConfiguration](const Url& signedURL) -> StreamRangeReader {
        auto session = std::make_shared<ZorvaneStreamRangeSession>(signedURL, base);
        return [media, session](std::int64_t offset, std::int64_t length) {
            if (media->ended) throw CancellationError();
            if (!media->mirror->read([](const Session& state) { return state.isConnected; })) {
                throw ZorvaneShareError::notAuthenticated();
            }
            return session->read(offset, length);
        };
    };
}

}  // namespace kestrune
