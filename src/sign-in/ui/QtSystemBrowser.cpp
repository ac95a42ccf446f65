#include "sign-in/ui/QtSystemBrowser.hpp"

#include "platform/concurrency/TaskContext.hpp"
#include "platform/ui/QtMainExecutor.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

namespace {

bool openOnMainThread(const QStringList& opener, const std::string& url, const SystemBrowser::FailureHandler& failed) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative() || opener.isEmpty()) return false;
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener.front());
    process->setArguments(opener.mid(1) << address.toString(QUrl::FullyEncoded));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The opener may wait as long as the browser it started runs: only its failure is news.
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
        if ((status != QProcess::NormalExit || code != 0) && failed) failed();
        process->deleteLater();
    });
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    return true;
}

}  // namespace

QtSystemBrowser::QtSystemBrowser(QStringList opener) : opener_(std::move(opener)) {}

bool QtSystemBrowser::open(const std::string& url, FailureHandler failed) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return false;
    if (QThread::currentThread() == application->thread()) return openOnMainThread(opener_, url, failed);

    // Never a blocking queued call: the main thread may be joining this very task, and the
    // cancellation it sends first must be able to end the wait.
    struct Answer {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::optional<bool> handled;
    };
    auto answer = std::make_shared<Answer>();
    QtMainExecutor(*application).post([answer, opener = opener_, url, failed = std::move(failed)] {
        const bool handled = openOnMainThread(opener, url, failed);
        std::lock_guard lock(answer->mutex);
        answer->handled = handled;
        answer->ready.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    if (!answer->ready.wait(lock, currentStopToken(), [&] { return answer->handled.has_value(); })) return false;
    return *answer->handled;
}

}  // namespace kestrune
