#pragma once

namespace kestrune {

// Whether passkeys are made and used by a platform authenticator inside the application. Linux has
// none to call, so this is off: passkey sign-in runs in the system browser, and passkeys are added
// on the website.
constexpr bool zorvaneNativePasskeyEnabled() {
    return false;
}

}  // namespace kestrune
