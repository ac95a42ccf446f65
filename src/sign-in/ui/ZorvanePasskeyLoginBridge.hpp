#pragma once

#include <QObject>
#include <QString>

namespace kestrune {

// What the sign-in page's script reaches over the web channel. It lives only in the script world
// of the app's own script; the page's scripts cannot see it.
class ZorvanePasskeyLoginBridge final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The passkey button was pressed. `isTrusted` is the click event's own flag: false for a
    // click() that a script made.
    Q_INVOKABLE void postMessage(const QString& body, bool isTrusted);

Q_SIGNALS:
    void passkeyButtonPressed(bool isTrusted);
};

}  // namespace kestrune
