#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <vector>

namespace kestrune::testing {

// Every message the process logs while it lives, debug output and workers' messages included (the
// handler appends under a lock). Messages other than debug output still reach the handler before.
// One at a time.
class CapturedLog {
public:
    CapturedLog() {
        std::lock_guard lock(mutex_);
        into_ = &messages_;
        previous_ = qInstallMessageHandler(&CapturedLog::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    }
    ~CapturedLog() {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex_);
        into_ = nullptr;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<QString> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& where, const QString& text) {
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (into_) into_->push_back(text);
            previous = previous_;
        }
        if (previous && type != QtDebugMsg) previous(type, where, text);
    }

    static inline std::mutex mutex_;
    static inline std::vector<QString>* into_ = nullptr;
    static inline QtMessageHandler previous_ = nullptr;
    std::vector<QString> messages_;
};

}  // namespace kestrune::testing
