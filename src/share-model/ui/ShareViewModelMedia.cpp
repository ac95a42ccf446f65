// The media of one server item that views ask the sharing model for: verified originals, detailed
// metadata through the shared cache, and streaming addresses. None of these goes through the
// operation runner; each checks the connection before it asks the client.
#include "share-model/ui/ShareViewModel.hpp"

#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ShareMediaRules.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "platform/photos/ProcessPhotoLibrary.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

// A metadata load may run in the cache's own task, after the window that asked for it closed.
// It reaches the model only through this: the account mirror, the account id, and a lease on the
// client that the closing model takes back (stopping the lease's request and waiting for it).
struct ShareViewModel::MediaAccess {
    explicit MediaAccess(std::shared_ptr<Mirror> mirror) : mirror(std::move(mirror)) {}

    bool holds(const std::string& accountID, std::uint64_t generation) {
        const bool current = mirror->read([&](const Session& session) {
            return session.isConnected && session.accountGeneration == generation;
        });
        if (!current) return false;
        std::lock_guard lock(mutex);
        return account == accountID;
    }

    template <class F>
    auto withClient(F&& call) {
        ZorvaneShareClient* leased = nullptr;
        {
            std::lock_guard lock(mutex);
            if (!client) throw CancellationError();
            leased = client;
            ++users;
        }
        struct Release {
            MediaAccess& access;
            ~Release() {
                std::lock_guard lock(access.mutex);
                --access.users;
                access.idle.notify_all();
            }
        } release{*this};
        // Stopped by the model's close as well as by the caller's own cancellation.
        std::stop_source combined;
        std::stop_callback byCaller(currentStopToken(), [&combined] { combined.request_stop(); });
        std::stop_callback byModel(closing.get_token(), [&combined] { combined.request_stop(); });
        return withStopToken(combined.get_token(), [&] { return call(*leased); });
    }

    void close() {
        std::unique_lock lock(mutex);
        client = nullptr;
        closing.request_stop();
        idle.wait(lock, [&] { return users == 0; });
    }

    const std::shared_ptr<Mirror> mirror;
    std::mutex mutex;
    std::condition_variable idle;
    std::optional<std::string> account;
    ZorvaneShareClient* client = nullptr;
    int users = 0;
    std::stop_source closing;
};

std::shared_ptr<ShareViewModel::MediaAccess> ShareViewModel::mediaAccess() {
    if (!mediaAccess_) {
        mediaAccess_ = std::make_shared<MediaAccess>(mirror_);
        mediaAccess_->account = authenticatedAccountID_;
    }
    if (client_) {
        std::lock_guard lock(mediaAccess_->mutex);
        if (!mediaAccess_->closing.stop_requested()) mediaAccess_->client = client_.get();
    }
    return mediaAccess_;
}

void ShareViewModel::syncMediaAccess() {
    if (!mediaAccess_) return;
    std::lock_guard lock(mediaAccess_->mutex);
    mediaAccess_->account = authenticatedAccountID_;
}

void ShareViewModel::closeMediaAccess() {
    if (mediaAccess_) mediaAccess_->close();
}

PhotoLibrary& ShareViewModel::photoLibrary() { return photoLibrary_ ? *photoLibrary_ : processPhotoLibrary(); }

ZorvaneShareMetadataCache& ShareViewModel::metadataCache() {
    return metadataCache_ ? *metadataCache_ : ZorvaneShareMetadataCache::shared();
}

// ---- Originals ----

fs::path ShareViewModel::downloadOriginalBlocking(ZorvaneShareClient& client, const ZorvaneShareItem& item,
                                                     const DownloadProgress& progress) const {
    if (!mirror_->read([](const Session& session) { return session.isConnected; })) {
        throw ZorvaneShareError::notAuthenticated();
    }
    // A folder is no file to download; refusing it as signed out would sign the window out.
    if (item.isFolder()) throw ZorvaneShareError::unsupportedFile();
    return client.downloadOriginal(item, progress);
}

ShareCallHandle ShareViewModel::startCancellable(std::function<void(ZorvaneShareClient&, std::stop_token)> work,
                                                   Completion completion) {
    auto stop = std::make_shared<std::stop_source>();
    startDirect(
        [work = std::move(work), byHandle = stop->get_token()](ZorvaneShareClient& client) {
            std::stop_source combined;
            std::stop_callback byWorker(currentStopToken(), [&combined] { combined.request_stop(); });
            std::stop_callback byCaller(byHandle, [&combined] { combined.request_stop(); });
            try {
                withStopToken(combined.get_token(), [&] {
                    checkCancellation();
                    work(client, byHandle);
                });
            } catch (...) {
                // Whatever an ended request throws on its way out is the cancellation.
                if (byHandle.stop_requested()) throw CancellationError();
                throw;
            }
            if (byHandle.stop_requested()) throw CancellationError();
        },
        [byHandle = stop->get_token(), completion = std::move(completion)](std::exception_ptr error) {
            if (byHandle.stop_requested()) error = std::make_exception_ptr(CancellationError());
            if (completion) completion(error);
        });
    return ShareCallHandle(std::move(stop));
}

ShareCallHandle ShareViewModel::downloadOriginal(const ZorvaneShareItem& item, DownloadProgress progress,
                                                    ShareResultHandler<fs::path> handler) {
    if (!isConnected_ || item.isFolder()) {
        const auto error = isConnected_ ? ZorvaneShareError::unsupportedFile() : ZorvaneShareError::notAuthenticated();
        if (handler) handler({std::nullopt, std::make_exception_ptr(error)});
        return {};
    }
    auto result = std::make_shared<std::optional<fs::path>>();
    return startCancellable(
        [this, item, progress = std::move(progress), result](ZorvaneShareClient& client, std::stop_token byHandle) {
            // Reports still queued when the caller let go are not its business any more.
            const DownloadProgress reports = [progress, byHandle](const std::string& text, double fraction) {
                if (progress && !byHandle.stop_requested()) progress(text, fraction);
            };
            const fs::path file = downloadOriginalBlocking(client, item, reports);
            if (byHandle.stop_requested()) {
                std::error_code ignored;
                fs::remove(file, ignored);
                return;
            }
            *result = file;
        },
        [result, handler = std::move(handler)](std::exception_ptr error) {
            // Let go after the file arrived, before it was handed on: nobody will be handed it.
            if (error && *result) {
                std::error_code ignored;
                fs::remove(**result, ignored);
            }
            if (handler) handler({error ? std::nullopt : *result, error});
        });
}

void ShareViewModel::downloadOriginal(ShareOperationContext& context, const ZorvaneShareItem& item,
                                         std::function<void(const fs::path&)> completion) {
    const std::uint64_t token = context.token();
    // Reports arrive on the main thread; the fraction is shown as the download gives it.
    const fs::path file =
        downloadOriginalBlocking(context.client(), item, [this, token](const std::string& text, double fraction) {
            if (!isOperationCurrent(token)) return;
            setProgress(fraction);
            setStatusMessage(text);
        });
    if (!context.isCurrent() || isCurrentTaskCancelled()) {
        // Nobody will be handed this file.
        std::error_code ignored;
        fs::remove(file, ignored);
        throw CancellationError();
    }
    context.post([file, completion = std::move(completion)](ShareViewModel& model) {
        model.downloadedURL_ = file.string();
        if (completion) completion(file);
    });
}

// ---- Metadata ----

namespace {

// Loads an item's metadata from the server for the cache, only while the window that asked is
// still signed in to the same account and generation, before and after the request.
template <class Access>
ZorvaneShareMetadataCache::Loader metadataLoader(std::weak_ptr<Access> weak, ZorvaneShareItem item,
                                                 std::string accountID, std::uint64_t generation) {
    return [weak = std::move(weak), item = std::move(item), accountID = std::move(accountID), generation] {
        const auto access = weak.lock();
        if (!access || !access->holds(accountID, generation)) throw CancellationError();
        ZorvaneMediaMetadata metadata;
        try {
            metadata = access->withClient([&](ZorvaneShareClient& client) { return client.serverMetadata(item); });
        } catch (...) {
            // Whatever a request ended by a sign-out throws, the window sees a cancellation.
            if (!access->holds(accountID, generation)) throw CancellationError();
            throw;
        }
        if (!access->holds(accountID, generation)) throw CancellationError();
        return metadata;
    };
}

}  // namespace

void ShareViewModel::loadRemoteMetadata(const ZorvaneShareItem& item, ShareResultHandler<ZorvaneMediaMetadata> handler) {
    auto refuse = [&](const ZorvaneShareError& error) {
        if (handler) handler({std::nullopt, std::make_exception_ptr(error)});
    };
    if (!isConnected_ || !authenticatedAccountID_) return refuse(ZorvaneShareError::notAuthenticated());
    if (item.isFolder()) return refuse(ZorvaneShareError::unsupportedFile());
    const std::string accountID = *authenticatedAccountID_;
    const std::uint64_t generation = accountGeneration_;
    const ZorvaneShareMetadataCacheKey key{accountID, item.id, metadataRevisionText(item)};
    const std::shared_ptr<MediaAccess> access = mediaAccess();
    ZorvaneShareMetadataCache* cache = &metadataCache();
    auto result = std::make_shared<ZorvaneMediaMetadata>();
    startDirect(
        [access, cache, key, item, accountID, generation, result](ZorvaneShareClient&) {
            const auto loader = metadataLoader(std::weak_ptr<MediaAccess>(access), item, accountID, generation);
            try {
                *result = cache->metadata(key, generation, loader);
            } catch (const CancellationError&) {
                // The load this call joined may have been another window's, ended by that
                // window's sign-out; while this one still holds, it loads once more itself.
                if (isCurrentTaskCancelled() || !access->holds(accountID, generation)) throw;
                *result = cache->metadata(key, generation, loader);
            }
        },
        [this, accountID, generation, result, handler = std::move(handler)](std::exception_ptr error) {
            // Never across a sign-out or an account change, even when the disk cache answered;
            // and a load that such a change ended is a cancellation, not a failure.
            if (!(isConnected_ && authenticatedAccountID_ == accountID && accountGeneration_ == generation)) {
                error = std::make_exception_ptr(CancellationError());
            }
            if (handler) handler({error ? std::nullopt : std::optional<ZorvaneMediaMetadata>(std::move(*result)), error});
        });
}

// ---- Streaming ----

ShareCallHandle ShareViewModel::streamURL(const ZorvaneShareItem& item, ShareResultHandler<Url> handler) {
    if (!isConnected_ || item.isFolder() || !item.isVideo()) {
        if (handler) handler({std::nullopt, std::make_exception_ptr(ZorvaneShareError::unsupportedFile())});
        return {};
    }
    auto result = std::make_shared<std::optional<Url>>();
    return startCancellable(
        [id = item.id, result](ZorvaneShareClient& client, std::stop_token) { *result = client.streamURL(id); },
        [result, handler = std::move(handler)](std::exception_ptr error) {
            if (handler) handler({error ? std::nullopt : *result, error});
        });
}

void ShareViewModel::downloadOriginalShowingProgress(const ZorvaneShareItem& item,
                                                     std::function<void(const std::filesystem::path&)> completion) {
    runOperation("Downloading original…", true,
                 [this, item, completion = std::move(completion)](ShareOperationContext& context) {
                     downloadOriginal(context, item, completion);
                 });
}

}  // namespace kestrune
