#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kestrune {

// The running instance's door on the session bus: a later launch hands it files to open, a passkey
// sign-in's callback URL, or asks for a new window, then exits. Callers of another Unix user are refused, and only absolute local
// paths are accepted.
class InstanceChannel : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ostrelle.kestrune.Kestrune.Instance")

public:
    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;

    enum class Forward { delivered, refused, unreachable };
    struct ForwardOutcome {
        Forward result;
        QString message;
    };

    explicit InstanceChannel(QObject* parent = nullptr);

    // Publishes this instance on `bus`; false when another instance owns the name (or the bus
    // refused), in which case nothing stays registered.
    bool claim(QDBusConnection bus);
    // Hands `paths` (empty: a new-window request) to the instance that owns the name.
    static ForwardOutcome forward(QDBusConnection bus, const QStringList& paths);
    // Hands a browser sign-in's callback URL to the instance that owns the name.
    static ForwardOutcome forwardPasskeyCallback(QDBusConnection bus, const QString& url);

public Q_SLOTS:
    // Called over D-Bus only.
    void OpenPaths(const QStringList& paths);
    void NewWindow();
    // One "zorvane.kestrune:" URL of at most 4 KiB, from the browser by way of a second launch.
    void DeliverPasskeyCallback(const QString& url);

Q_SIGNALS:
    void openRequested(const QStringList& paths);
    void newWindowRequested();
    void passkeyCallbackReceived(const QString& url);

private:
    bool callerIsOurUser();
};

}  // namespace kestrune
