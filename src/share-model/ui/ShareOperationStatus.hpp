#pragma once

#include "platform/ui/DelayedBusySign.hpp"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

namespace kestrune {

// What the window shows of the sharing library's one running operation: whether it runs, the
// fraction done, the status line, the last error with its banner, and the sign that a call has
// waited for the server a while. Main thread only: the sharing model writes it, the transfer
// overlay and the feature models read it.
class ShareOperationStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sharing model")
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QVariant progress READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY statusMessageChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    // Shown while an operation runs with a fraction.
    Q_PROPERTY(bool transferOverlayVisible READ transferOverlayVisible NOTIFY transferOverlayVisibleChanged)
    // The one-line error of the last operation, until it is closed or the next one starts.
    Q_PROPERTY(bool errorBannerVisible READ errorBannerVisible NOTIFY errorBannerVisibleChanged)
    // A call has waited for the server a while (DelayedBusySign), and what waits.
    Q_PROPERTY(bool serverWaitVisible READ serverWaitVisible NOTIFY serverWaitChanged)
    Q_PROPERTY(QString serverWaitText READ serverWaitText NOTIFY serverWaitChanged)

public:
    explicit ShareOperationStatus(QObject* parent = nullptr);

    bool isBusy() const { return isBusy_; }
    std::optional<double> progress() const { return progress_; }
    const std::string& statusMessage() const { return statusMessage_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool hasError() const { return errorMessage_.has_value(); }
    bool transferOverlayVisible() const { return isBusy_ && progress_.has_value(); }
    bool errorBannerVisible() const { return errorMessage_.has_value() && !isBusy_ && !errorBannerDismissed_; }
    // Calls to the server that have not ended.
    int serverWaitCount() const { return serverWaits_; }
    bool serverWaitVisible() const { return serverWaitSign_.shown() && !transferOverlayVisible(); }
    // The running operation's status, else kServerWaitText.
    QString serverWaitText() const;
    static constexpr const char* kServerWaitText = "Waiting for the server…";

    // Writes of the model that runs the operations (and of tests).
    void setBusy(bool busy);
    void setProgress(std::optional<double> fraction);
    void setStatusMessage(std::string text);
    // The same failure again after its banner was closed is a new failure: it shows again.
    void setErrorMessage(std::optional<std::string> text);
    // A call to the server starts or ends.
    void beginServerWait();
    void endServerWait();
    // How the wait sign learns that its delay passed: the event loop's timers unless set (tests).
    void setServerWaitSchedule(DelayedBusySign::Schedule schedule);
    // What the overlay's Stop asks of the model that runs the operations.
    void setCancelHandler(std::function<void()> handler) { cancelHandler_ = std::move(handler); }

    // Stops the running operation; nothing while none runs.
    Q_INVOKABLE void cancelOperation();
    // Hides the banner; the error text itself stays for the views that read it.
    Q_INVOKABLE void dismissErrorBanner();

    QVariant progressValue() const { return progress_ ? QVariant(*progress_) : QVariant(); }
    QString statusMessageText() const { return QString::fromStdString(statusMessage_); }
    QString errorMessageText() const;

Q_SIGNALS:
    void isBusyChanged();
    void progressChanged();
    void statusMessageChanged();
    void errorMessageChanged();
    void transferOverlayVisibleChanged();
    void errorBannerVisibleChanged();
    void serverWaitChanged();

private:
    bool isBusy_ = false;
    std::optional<double> progress_;
    std::string statusMessage_ = "Not connected";
    std::optional<std::string> errorMessage_;
    bool errorBannerDismissed_ = false;
    int serverWaits_ = 0;
    DelayedBusySign serverWaitSign_;
    std::function<void()> cancelHandler_;
};

}  // namespace kestrune
