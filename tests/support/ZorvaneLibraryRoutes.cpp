/*
 * Turns each request on the library's HTTP routes into a LibraryRequest, lets a
 * ZorvaneLibraryServerState answer it, and copies status, body and headers back. The form for a
 * single library registers through the per-account form, with a callback that gives the same state
 * for every account. It then hands the RouteMount to that state, so the routes live as long as the
 * state their handlers point to.
 */
#include "support/ZorvaneLibraryRoutes.hpp"

#include <algorithm>
#include <memory>
#include <cctype>

namespace kestrune::testing {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void answer(ZorvaneLibraryServerState& state, const ZorvaneTestServer::Session& session, const TestRequest& request,
            TestResponse& response) {
    LibraryRequest libraryRequest;
    libraryRequest.method = request.method;
    libraryRequest.target = request.query.empty() ? request.path : request.path + "?" + request.query;
    // Names are lowered because the state looks up "x-csrf-token" and "content-type" in exactly
    // that form.
    for (const auto& [name, value] : request.headers.fields()) libraryRequest.headers[lower(name)] = value;
    libraryRequest.body = request.body;
    // The server's route has already checked the session; for writes the state still compares this
    // token with the request's header.
    libraryRequest.signedIn = true;
    libraryRequest.csrfToken = session.csrfToken;
    const auto result = state.handle(libraryRequest);
    if (!result) {
        response.setJson({{"detail", "Not Found"}}, 404);
        return;
    }
    response.status = result->status;
    response.body = result->body;
    response.headers.set("Content-Type", result->contentType);
    for (const auto& [name, value] : result->headers) response.headers.add(name, value);
}

}  // namespace

void mountLibraryRoutes(ZorvaneTestServer& server, ZorvaneLibraryServerState& state) {
    // Made here, so that the state, which the fuzzers build without a server, never destroys one itself.
    auto mount = std::make_shared<RouteMount>(server.http());
    {
        const auto registering = mount->registering();
        mountLibraryRoutes(server, [&state](const std::string&) { return &state; });
    }
    state.keepRoutes(std::move(mount));
}

void mountLibraryRoutes(ZorvaneTestServer& server,
                        std::function<ZorvaneLibraryServerState*(const std::string& accountID)> libraryOf) {
    // libraryOf is copied into the handler, which goes on being called after this function has
    // returned.
    auto handler = [libraryOf](const ZorvaneTestServer::Session& session, const TestRequest& request,
                               TestResponse& response) {
        ZorvaneLibraryServerState* state = libraryOf(session.accountID);
        if (!state) {
            response.setJson({{"detail", "Not Found"}}, 404);
            return;
        }
        answer(*state, session, request, response);
    };
    // A path has to match one of these patterns to reach the state at all;
    // /api/items/<id>/download is left to ZorvaneDownloadRoutes.
    const char* const readPatterns[] = {"/api/library/.+", "/api/spaces/[^/]+/(items|cover)", "/api/items/[^/]+/view"};
    for (const char* pattern : readPatterns) server.authenticatedRoute("GET", pattern, handler);
    const std::pair<const char*, const char*> writes[] = {
        {"POST", "/api/library/.+"},        {"PUT", "/api/library/.+"},
        {"PATCH", "/api/library/.+"},       {"DELETE", "/api/library/.+"},
        {"POST", "/api/account/.+"},        {"PUT", "/api/spaces/[^/]+/cover"},
        {"DELETE", "/api/items/[^/]+"},     {"POST", "/api/items/[^/]+/copy-to-space"},
    };
    for (const auto& [method, pattern] : writes) server.mutatingRoute(method, pattern, handler);
}

}  // namespace kestrune::testing
