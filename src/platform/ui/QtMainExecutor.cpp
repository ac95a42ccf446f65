/*
 * Runs work on the context's own thread and tells callers whether they are on it.
 */
#include "platform/ui/QtMainExecutor.hpp"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace kestrune {

void QtMainExecutor::post(std::function<void()> work) {
    // Queued even when called from that thread, so work never runs inside post().
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
}

bool QtMainExecutor::isMainThread() const {
    return QThread::currentThread() == context_.thread();
}

}  // namespace kestrune
