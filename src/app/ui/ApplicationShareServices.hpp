#pragma once

#include "share-model/ui/ShareServices.hpp"

namespace kestrune {

// The application's sharing services: the installed settings, the system keychain and the
// standard user defaults, the desktop's browser, the login page's cookies and a logind sleep lock.
// Made on first use, after the Qt application.
ShareServices& applicationShareServices();

// The sessions' configuration: the system's trust, and in a build with KESTRUNE_DEV_TRUST the
// development trust from the environment (DevelopmentTrust), which lets the window reach the
// development server. Throws DevelopmentTrustError when those values cannot be used.
HttpSessionConfiguration applicationSessionConfiguration();

}  // namespace kestrune
