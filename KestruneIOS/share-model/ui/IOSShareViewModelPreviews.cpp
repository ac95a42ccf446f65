#include "share-model/ui/IOSShareViewModel.hpp"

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

struct IOSShareViewModel::PreviewMedia final : ZorvaneSharePreviewSource {
    PreviewMedia(std::shared_ptr<Mirror> mirror, IOSShareViewModel& model) : mirror(std::move(mirror)), model(&model) {}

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
        if (!connected || (item && item->kind == "folder")) throw ZorvaneShareError::notAuthenticated();
        ZorvaneShareClient* signedIn = nullptr;
        {
            std::lock_guard lock(mutex);
            signedIn = client;
        }
        if (!signedIn) throw ZorvaneShareError::notAuthenticated();
        // A preview that waits on the server is one of the window's waits, like its other calls.
        tellModel([](IOSShareViewModel& model) { model.beginServerWait(); });
        try {
            PreviewBytes bytes = pool.run<PreviewBytes>([signedIn, call = std::move(call)] { return call(*signedIn); });
            tellModel([](IOSShareViewModel& model) { model.endPreviewWait(nullptr); });
            return bytes;
        } catch (...) {
            tellModel([error = std::current_exception()](IOSShareViewModel& model) { model.endPreviewWait(error); });
            throw;
        }
    }

    // Runs `work` on the model's main thread, unless the model has gone.
    void tellModel(std::function<void(IOSShareViewModel&)> work) {
        std::lock_guard lock(mutex);
        if (model) model->post([target = model, work = std::move(work)] { work(*target); });
    }

    const std::shared_ptr<Mirror> mirror;
    std::atomic<bool> ended{false};
    std::mutex mutex;
    ZorvaneShareClient* client = nullptr;
    // Cut (under the mutex) as the model goes; the model drops the work still queued for it.
    IOSShareViewModel* model = nullptr;
    WorkerPool pool{kMediaWorkers};
};

std::shared_ptr<IOSShareViewModel::PreviewMedia> IOSShareViewModel::makePreviewMedia() {
    return std::make_shared<PreviewMedia>(mirror_, *this);
}

void IOSShareViewModel::endPreviewWait(const std::exception_ptr& error) {
    endServerWait();
    // One cell's missing preview is the cell's own; a server that stopped answering is the window's.
    if (error && isConnected_ && isRequestTimeOut(error)) setErrorMessage(kRequestTimedOutText);
}

void IOSShareViewModel::publishPreviewClient() {
    std::lock_guard lock(previewMedia_->mutex);
    previewMedia_->client = client_.get();
}

void IOSShareViewModel::shutDownPreviewMedia() {
    previewMedia_->ended = true;
    previewMedia_->pool.shutDown();
    std::lock_guard lock(previewMedia_->mutex);
    previewMedia_->client = nullptr;
    previewMedia_->model = nullptr;
}

IOSShareViewModel::PreviewBytes IOSShareViewModel::thumbnailPreviewData(const ZorvaneShareItem& item) const {
    return previewMedia_->run(&item, [item](ZorvaneShareClient& client) { return client.previewData(item, true); });
}

IOSShareViewModel::PreviewBytes IOSShareViewModel::presentationPreviewData(const ZorvaneShareItem& item) const {
    return previewMedia_->run(&item, [item](ZorvaneShareClient& client) { return client.previewData(item, false); });
}

IOSShareViewModel::PreviewBytes IOSShareViewModel::previewData(const Url& url) const {
    return previewMedia_->run(nullptr, [url](ZorvaneShareClient& client) { return client.remoteImageData(url); });
}

std::shared_ptr<const ZorvaneSharePreviewSource> IOSShareViewModel::previewSource() const {
    return previewMedia_;
}

ZorvaneShareSettings IOSShareViewModel::previewSettings() { return client().settings(); }

bool IOSShareViewModel::isPreviewSessionCurrent(const std::string& accountID, std::uint64_t accountGeneration,
                                                std::uint64_t cacheRevision) const {
    return previewMedia_->isPreviewSessionCurrent(accountID, accountGeneration, cacheRevision);
}

// ---- Preview views and prefetch ----
// The same calls as the three above, through the shared media state instead of the model.

IOSShareViewModel::ItemPreviewFetcher IOSShareViewModel::itemPreviewFetcher() const {
    return [media = previewMedia_](const ZorvaneShareItem& item, bool thumbnail) {
        return media->run(&item, [item, thumbnail](ZorvaneShareClient& client) {
            return client.previewData(item, thumbnail);
        });
    };
}

IOSShareViewModel::URLPreviewFetcher IOSShareViewModel::urlPreviewFetcher() const {
    return [media = previewMedia_](const Url& url) {
        return media->run(nullptr, [url](ZorvaneShareClient& client) { return client.remoteImageData(url); });
    };
}

// ---- Video streams ----

IOSShareViewModel::StreamRangeFetcher IOSShareViewModel::streamRangeFetcher() const {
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
