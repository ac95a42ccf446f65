#pragma once

#include "platform/photos/PhotoLibrary.hpp"
#include "platform/ui/PhotoImageManager.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kestrune {

// Images of the photo library's assets, decoded by a small pool of worker threads. An image asset
// shows its current still (the edited rendering when it has one, else the original photo); assets
// without a still (videos) and stills that cannot be read or decoded get no handler call at all.
// Requests wait in the order they were made.
class LibraryImageManager final : public PhotoImageManager {
public:
    // `library` must outlive the manager.
    explicit LibraryImageManager(const PhotoLibrary& library, int workerCount = defaultWorkerCount());
    // Drops what waits, lets running decodes end and joins the workers; no handler runs after.
    ~LibraryImageManager() override;
    LibraryImageManager(const LibraryImageManager&) = delete;
    LibraryImageManager& operator=(const LibraryImageManager&) = delete;

    RequestID requestImage(const PhotoAsset& asset, QSize targetSize, ResultHandler handler) override;
    // May be called from any thread, a handler's own included. When the request's handler is
    // running on another thread, this waits for it to return, so handlers must not wait for the
    // thread that cancels.
    void cancelImageRequest(RequestID request) override;

    // Half the processors, one to three: decoding must leave room for the rest of the program.
    static int defaultWorkerCount();
    // Stills larger than this are not read.
    static constexpr std::uint64_t kMaxStillBytes = 64ull << 20;

private:
    struct Request {
        RequestID id = 0;
        PhotoAsset asset;
        QSize target;
        ResultHandler handler;
    };
    // A request a worker has taken.
    struct Running {
        bool cancelled = false;
        bool inHandler = false;
        std::thread::id handlerThread;
    };

    void work(std::stop_token stop);
    void process(const Request& request, const std::stop_token& stop);
    // Runs the handler unless the request was cancelled; false when it was.
    bool deliver(const Request& request, const QImage& image);
    bool isCancelled(RequestID id);

    const PhotoLibrary& library_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable handlerReturned_;
    std::deque<Request> waiting_;
    std::map<RequestID, Running> running_;
    RequestID nextID_ = 1;
    // Last: stopped and joined first, while everything they use still exists.
    std::vector<std::jthread> workers_;
};

}  // namespace kestrune
