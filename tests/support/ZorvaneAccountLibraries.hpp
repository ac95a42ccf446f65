#pragma once

#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune::testing {

// One library per account on a test server, chosen by the signed-in session's account, so that
// signing in as another account shows another library. A space is defined once: added here, it
// is in the account's library with its role and kind and in the account's GET /api/spaces, in
// the order added. Must outlive the server's use.
class ZorvaneAccountLibraries {
public:
    explicit ZorvaneAccountLibraries(ZorvaneTestServer& server);

    // The account's library, made on first use.
    ZorvaneLibraryServerState& library(const std::string& accountID);
    // A space added again under its id is changed in place, as a rename on the server would.
    void addSpace(const std::string& accountID, const std::string& id, const std::string& name,
                  const std::string& role, const std::string& kind = "gallery");

private:
    ZorvaneTestServer& server_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<ZorvaneLibraryServerState>> libraries_;
    std::map<std::string, nlohmann::json> spaces_;
    // Last, so that it goes first (see RouteMount).
    RouteMount mount_;
};

}  // namespace kestrune::testing
