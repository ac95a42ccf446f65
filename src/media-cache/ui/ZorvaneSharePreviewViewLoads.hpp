#pragma once

#include "platform/concurrency/WorkerPool.hpp"
#include "platform/ui/QtMainExecutor.hpp"

#include <QObject>

#include <functional>
#include <memory>

namespace kestrune {

// Where preview views run the part of a load that may block, and where every preview decode of
// the process runs: one pool of eight workers for the views' jobs and one of four decoding
// threads, so a grid takes neither a thread per cell nor a decode per cell at once. A view never
// waits for its job: it cancels it and lets it end on its own, and the job reaches the view only
// through a ViewLink, which the view cuts when it goes.
//
// The application owns one, made on the main thread before its first window and ended after its
// last: the end drops what is queued, stops what runs and waits for both pools, so nothing
// decodes once it is gone. The newest one living is the current one. With none, jobs and decodes
// end cancelled at once.
class ZorvaneSharePreviewViewLoads {
public:
    static constexpr std::size_t workers = 8;
    static constexpr std::size_t decoders = 4;

    // Main thread only: the view it names, or null once the view is gone.
    struct ViewLink {
        QObject* view = nullptr;
    };

    ZorvaneSharePreviewViewLoads();
    ~ZorvaneSharePreviewViewLoads();
    ZorvaneSharePreviewViewLoads(const ZorvaneSharePreviewViewLoads&) = delete;
    ZorvaneSharePreviewViewLoads& operator=(const ZorvaneSharePreviewViewLoads&) = delete;

    // The current one, or null. Main thread.
    static ZorvaneSharePreviewViewLoads* current();
    // The current one's pool for views' jobs; with none, a stopped pool. Main thread.
    static WorkerPool& pool();
    // The current one's decoding threads, or null. Any thread; a pool held here stays usable (it
    // ends every job cancelled once its owner is gone).
    static std::shared_ptr<WorkerPool> decodePool();

    // Runs `deliver` on the main thread unless the link was cut first. From this one's jobs.
    void post(std::shared_ptr<ViewLink> link, std::function<void(QObject&)> deliver);

private:
    // The posts' context: results still queued when this goes are dropped with it.
    QObject context_;
    QtMainExecutor main_{context_};
    std::shared_ptr<WorkerPool> decoders_;
    WorkerPool views_;
};

}  // namespace kestrune
