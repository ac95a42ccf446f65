/*
 * Turns queued image requests into handler calls on worker threads. requestImage puts a request in
 * waiting_; a worker moves it to running_, reads and decodes the asset's still, and passes images
 * to the handler through deliver. mutex_ guards both containers and the flags in each Running
 * entry, and is not held while a handler runs. Cancelling removes a waiting request at once, while
 * a running one is only flagged and the worker checks that flag between its steps.
 */
#include "platform/ui/LibraryImageManager.hpp"

#include "platform/ui/StillImageDecoder.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace kestrune {

namespace {

// The still a viewer shows: the rendering of the latest edit when there is one.
std::optional<AssetResource> currentStill(const std::vector<AssetResource>& resources) {
    // The order of this list is the preference: a photo is returned only when no fullSizePhoto
    // exists.
    for (const AssetResourceType type : {AssetResourceType::fullSizePhoto, AssetResourceType::photo}) {
        const auto found = std::find_if(resources.begin(), resources.end(),
                                        [type](const AssetResource& resource) { return resource.type == type; });
        if (found != resources.end()) return *found;
    }
    return std::nullopt;
}

}  // namespace

int LibraryImageManager::defaultWorkerCount() {
    // hardware_concurrency() may return 0 when the count is unknown, and the lower bound then
    // still gives one worker. Four processors give 2, sixteen give 3.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency() / 2), 1, 3);
}

LibraryImageManager::LibraryImageManager(const PhotoLibrary& library, int workerCount) : library_(library) {
    for (int i = 0; i < std::max(1, workerCount); ++i) {
        workers_.emplace_back([this](std::stop_token stop) { work(stop); });
    }
}

LibraryImageManager::~LibraryImageManager() {
    {
        std::lock_guard lock(mutex_);
        // The queue must be emptied before the stop is requested: a worker's wait reports true as
        // long as something is waiting, even after a stop, so leftovers would still be taken.
        waiting_.clear();
        for (auto& [id, running] : running_) running.cancelled = true;
    }
    for (auto& worker : workers_) worker.request_stop();
    wake_.notify_all();
    workers_.clear();
}

PhotoImageManager::RequestID LibraryImageManager::requestImage(const PhotoAsset& asset, QSize targetSize,
                                                              ResultHandler handler) {
    RequestID id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextID_;
        // Wraps to 1 rather than 0, so 0 is never handed out as a request's ID.
        nextID_ = nextID_ == std::numeric_limits<RequestID>::max() ? 1 : nextID_ + 1;
        waiting_.push_back(Request{id, asset, targetSize, std::move(handler)});
    }
    wake_.notify_one();
    return id;
}

void LibraryImageManager::cancelImageRequest(RequestID request) {
    std::unique_lock lock(mutex_);
    const auto queued = std::find_if(waiting_.begin(), waiting_.end(),
                                     [request](const Request& waiting) { return waiting.id == request; });
    if (queued != waiting_.end()) {
        waiting_.erase(queued);
        return;
    }
    const auto running = running_.find(request);
    if (running == running_.end()) return;
    running->second.cancelled = true;
    if (running->second.inHandler && running->second.handlerThread != std::this_thread::get_id()) {
        handlerReturned_.wait(lock, [&] {
            // Looks the request up again on each wake, because the worker may have erased the
            // entry while the lock was released, which would leave the earlier iterator dangling.
            const auto now = running_.find(request);
            return now == running_.end() || !now->second.inHandler;
        });
    }
}

void LibraryImageManager::work(std::stop_token stop) {
    while (true) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return !waiting_.empty(); })) return;
            request = std::move(waiting_.front());
            waiting_.pop_front();
            // Entered under the same lock that took it off the queue, so a cancel finds the
            // request in one container or the other, with no gap between.
            running_[request.id] = Running{};
        }
        process(request, stop);
        {
            std::lock_guard lock(mutex_);
            running_.erase(request.id);
        }
        handlerReturned_.notify_all();
    }
}

bool LibraryImageManager::isCancelled(RequestID id) {
    std::lock_guard lock(mutex_);
    const auto running = running_.find(id);
    // A request without an entry counts as cancelled.
    return running == running_.end() || running->second.cancelled;
}

void LibraryImageManager::process(const Request& request, const std::stop_token& stop) {
    const auto keepGoing = [&] { return !stop.stop_requested() && !isCancelled(request.id); };
    std::vector<std::uint8_t> bytes;
    try {
        const auto still = currentStill(library_.resources(request.asset));
        if (!still || !keepGoing()) return;
        bytes = library_.readResourceData(*still, kMaxStillBytes);
    } catch (const std::exception&) {
        // A still that went missing or cannot be read shows nothing, like one that cannot be decoded.
        return;
    }
    bool wanted = true;
    // The decoder may offer more than one image. Once deliver reports a cancel, wanted stays
    // false: further images are skipped and the second callback tells the decoder to stop.
    StillImageDecoder::decode(
        bytes, request.target, [&](const QImage& image) { wanted = wanted && deliver(request, image); },
        [&] { return wanted && keepGoing(); });
}

bool LibraryImageManager::deliver(const Request& request, const QImage& image) {
    if (image.isNull() || !request.handler) return true;
    {
        std::lock_guard lock(mutex_);
        auto& running = running_.at(request.id);
        // The check and the inHandler mark share one lock, so a cancel either comes first and
        // prevents the call, or sees the mark and waits for the handler.
        if (running.cancelled) return false;
        running.inHandler = true;
        running.handlerThread = std::this_thread::get_id();
    }
    try {
        request.handler(image);
    } catch (...) {
        // A handler's failure is its own; the worker goes on with the next request.
    }
    {
        std::lock_guard lock(mutex_);
        // The entry still exists here, since only work() erases it, on this same thread after
        // process() returns.
        running_.at(request.id).inHandler = false;
    }
    handlerReturned_.notify_all();
    return true;
}

}  // namespace kestrune
