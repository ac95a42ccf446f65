/*
 * Passes the page script's call on as a Qt signal, ignoring its text.
 */
#include "sign-in/ui/ZorvanePasskeyLoginBridge.hpp"

namespace kestrune {

void ZorvanePasskeyLoginBridge::postMessage(const QString&, bool isTrusted) { Q_EMIT passkeyButtonPressed(isTrusted); }

}  // namespace kestrune

#include "moc_ZorvanePasskeyLoginBridge.cpp"
