#pragma once

#include "platform/concurrency/MainExecutor.hpp"

#include <functional>

class QObject;

namespace kestrune {

// The application's main executor: work goes into Qt's event loop as a queued call on a context
// object, normally the view model. Work still queued when the context is destroyed is dropped
// with it; posting to a context that is already gone is the poster's fault, which is why the
// view model's OperationRunner joins its workers before the view model goes.
class QtMainExecutor final : public MainExecutor {
public:
    explicit QtMainExecutor(QObject& context) : context_(context) {}

    void post(std::function<void()> work) override;
    bool isMainThread() const override;

private:
    QObject& context_;
};

}  // namespace kestrune
