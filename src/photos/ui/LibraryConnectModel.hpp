#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

class ShareSession;

// What the library's connect view shows while no session is connected: a restore under way, a
// connection that failed but kept the saved sign-in, or the need to sign in. It follows the
// sharing model at every change and keeps nothing of its own, so the Photos and Collections tabs
// can each show one over the same model.
class LibraryConnectModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareSession.hpp")
    QML_ELEMENT
    Q_PROPERTY(kestrune::ShareSession* shareModel READ shareModel WRITE setShareModel NOTIFY shareModelChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)

public:
    enum class State { Restoring, TemporarilyUnavailable, SignInNeeded };
    Q_ENUM(State)

    explicit LibraryConnectModel(QObject* parent = nullptr);

    // Any operation of the model counts as restoring, whatever error it still holds. A failed
    // restore that kept the saved sign-in clears the attempt flag so that it may run again; a
    // leftover error after an attempt that ended the session asks for a sign-in.
    static State stateFor(bool isBusy, bool didAttemptAutomaticSessionRestore, bool hasErrorMessage);
    static QString messageFor(State state);

    ShareSession* shareModel() const;
    void setShareModel(ShareSession* model);
    State state() const { return state_; }
    QString message() const { return messageFor(state_); }

    // Runs the saved session's restore again; the sharing model ignores it while it is busy,
    // connected or has already tried.
    Q_INVOKABLE void retryConnection();

Q_SIGNALS:
    void shareModelChanged();
    void stateChanged();

private:
    void update();

    QPointer<ShareSession> shareModel_;
    State state_ = State::SignInNeeded;
};

}  // namespace kestrune
