#pragma once

#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneTestServer.hpp"

namespace kestrune::testing {

// Puts the library's routes on a test server: reads need a signed-in session, writes also the
// session's CSRF token (both checked by the server itself), and `state` answers them.
// `state` must outlive the server.
void mountLibraryRoutes(ZorvaneTestServer& server, ZorvaneLibraryServerState& state);

}  // namespace kestrune::testing
