#pragma once

#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <functional>
#include <string>

namespace kestrune::testing {

// Puts the library's routes on a test server: reads need a signed-in session, writes also the
// session's CSRF token (both checked by the server itself), and `state` answers them.
// The routes go with `state`, after their requests in flight.
void mountLibraryRoutes(ZorvaneTestServer& server, ZorvaneLibraryServerState& state);
// The same with one library per account: `libraryOf` names the signed-in account's library
// (nullptr answers 404). It is called on the server's threads.
void mountLibraryRoutes(ZorvaneTestServer& server,
                        std::function<ZorvaneLibraryServerState*(const std::string& accountID)> libraryOf);

}  // namespace kestrune::testing
