#include "sign-in/ui/QtSystemBrowser.hpp"

#include "platform/concurrency/TaskContext.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

namespace {

bool openOnMainThread(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative()) return false;
    return QDesktopServices::openUrl(address);
}

}  // namespace

bool QtSystemBrowser::open(const std::string& url) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return false;
    if (QThread::currentThread() == application->thread()) return openOnMainThread(url);

    // Never a blocking queued call: the main thread may be joining this very task, and the
    // cancellation it sends first must be able to end the wait.
    struct Answer {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::optional<bool> handled;
    };
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        application,
        [answer, url] {
            const bool handled = openOnMainThread(url);
            std::lock_guard lock(answer->mutex);
            answer->handled = handled;
            answer->ready.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(answer->mutex);
    if (!answer->ready.wait(lock, currentStopToken(), [&] { return answer->handled.has_value(); })) return false;
    return *answer->handled;
}

}  // namespace kestrune
