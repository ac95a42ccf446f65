#include "media-cache/ui/ZorvaneSharePreviewViewLoads.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kestrune {

namespace {

// Decodes are asked for from any thread; owners come and go on the main thread only.
std::mutex livingMutex;
std::vector<ZorvaneSharePreviewViewLoads*> living;

}  // namespace

ZorvaneSharePreviewViewLoads::ZorvaneSharePreviewViewLoads()
    : decoders_(std::make_shared<WorkerPool>(decoders)), views_(workers) {
    std::lock_guard lock(livingMutex);
    living.push_back(this);
}

ZorvaneSharePreviewViewLoads::~ZorvaneSharePreviewViewLoads() {
    {
        std::lock_guard lock(livingMutex);
        std::erase(living, this);
    }
    // The views' jobs wait for their decodes, so they stop first; a decode once started runs to
    // its end.
    views_.shutDown();
    decoders_->shutDown();
}

ZorvaneSharePreviewViewLoads* ZorvaneSharePreviewViewLoads::current() {
    std::lock_guard lock(livingMutex);
    return living.empty() ? nullptr : living.back();
}

WorkerPool& ZorvaneSharePreviewViewLoads::pool() {
    if (ZorvaneSharePreviewViewLoads* loads = current()) return loads->views_;
    struct Stopped {
        Stopped() { pool.shutDown(); }
        WorkerPool pool{0};
    };
    static Stopped none;
    return none.pool;
}

std::shared_ptr<WorkerPool> ZorvaneSharePreviewViewLoads::decodePool() {
    std::lock_guard lock(livingMutex);
    return living.empty() ? nullptr : living.back()->decoders_;
}

void ZorvaneSharePreviewViewLoads::post(std::shared_ptr<ViewLink> link, std::function<void(QObject&)> deliver) {
    // The link says whether the view still is; this object outlives every job of its pool.
    main_.post([link = std::move(link), deliver = std::move(deliver)] {
        if (link->view) deliver(*link->view);
    });
}

}  // namespace kestrune
