#pragma once

#include "share-model/ui/IOSShareServices.hpp"

namespace kestrune {

// The application's sharing services: the installed settings, the system keychain and the
// standard user defaults, the desktop's browser, the login page's cookies and a logind sleep lock.
// Made on first use, after the Qt application.
IOSShareServices& applicationShareServices();

}  // namespace kestrune
