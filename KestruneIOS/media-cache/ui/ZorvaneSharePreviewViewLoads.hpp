#pragma once

#include "platform/concurrency/WorkerPool.hpp"

#include <QObject>

#include <functional>
#include <memory>

namespace kestrune {

// Where preview views run the part of a load that may block: one pool of eight workers for every
// view of the process, so a grid does not take a thread per cell. A view never waits for its job:
// it cancels it and lets it end on its own, and the job reaches the view only through a
// ViewLink, which the view cuts when it goes.
class ZorvaneSharePreviewViewLoads {
public:
    static constexpr std::size_t workers = 8;

    // Main thread only: the view it names, or null once the view is gone.
    struct ViewLink {
        QObject* view = nullptr;
    };

    static WorkerPool& pool();
    // Runs `deliver` on the main thread unless the link was cut first. Any thread.
    static void post(std::shared_ptr<ViewLink> link, std::function<void(QObject&)> deliver);
};

}  // namespace kestrune
