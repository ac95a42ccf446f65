/*
 * Gives each account its own library state, which the mounted library routes find by account id.
 * library() makes a state on first use, whereas the routes' lookup answers null for an account
 * that has none yet. addSpace puts a space into that state and into the account's JSON list, then
 * hands the whole list to the server.
 */
#include "support/ZorvaneAccountLibraries.hpp"

#include "support/HttpsTestServer.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"

#include <algorithm>

namespace kestrune::testing {

ZorvaneAccountLibraries::ZorvaneAccountLibraries(ZorvaneTestServer& server) : server_(server), mount_(server.http()) {
    const auto registering = mount_.registering();
    mountLibraryRoutes(server_, [this](const std::string& accountID) -> ZorvaneLibraryServerState* {
        std::lock_guard lock(mutex_);
        const auto found = libraries_.find(accountID);
        return found == libraries_.end() ? nullptr : found->second.get();
    });
}

ZorvaneLibraryServerState& ZorvaneAccountLibraries::library(const std::string& accountID) {
    std::lock_guard lock(mutex_);
    // The map holds pointers and drops none, so returned references stay valid as accounts are
    // added.
    auto& library = libraries_[accountID];
    if (!library) library = std::make_unique<ZorvaneLibraryServerState>(std::string(HttpsTestServer::mediaHost));
    return *library;
}

void ZorvaneAccountLibraries::addSpace(const std::string& accountID, const std::string& id, const std::string& name,
                                       const std::string& role, const std::string& kind) {
    // Called before locking, because library() takes the same non-recursive mutex.
    library(accountID).addSpace(id, name, role, kind);
    std::lock_guard lock(mutex_);
    auto& spaces = spaces_[accountID];
    if (spaces.is_null()) spaces = nlohmann::json::array();
    const nlohmann::json space = {{"id", id}, {"name", name}, {"kind", kind}, {"role", role}};
    const auto listed = std::find_if(spaces.begin(), spaces.end(), [&](const nlohmann::json& entry) { return entry["id"] == id; });
    if (listed == spaces.end()) {
        spaces.push_back(space);
    } else {
        *listed = space;
    }
    server_.setSpaces(accountID, spaces);
}

}  // namespace kestrune::testing
