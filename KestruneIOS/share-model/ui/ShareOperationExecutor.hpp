#pragma once

#include "platform/concurrency/MainExecutor.hpp"
#include "share-model/ui/IOSShareViewModel.hpp"

#include <QCoreApplication>
#include <QThread>

#include <functional>

namespace kestrune {

// A runner body's posts as a MainExecutor, for the Qt-free workflows it starts: work reaches the
// main thread only while the operation is current.
class ShareOperationExecutor final : public MainExecutor {
public:
    explicit ShareOperationExecutor(const ShareOperationContext& context) : context_(context) {}

    void post(std::function<void()> work) override {
        context_.post([work = std::move(work)](IOSShareViewModel&) { work(); });
    }
    bool isMainThread() const override {
        const QCoreApplication* application = QCoreApplication::instance();
        return application && QThread::currentThread() == application->thread();
    }

private:
    const ShareOperationContext context_;
};

}  // namespace kestrune
