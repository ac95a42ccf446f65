// Feeds arbitrary text to the callback path of the browser passkey sign-in: the router's state
// extraction and delivery, and the callback check. Refusals are ZorvanePasskeyError; anything
// accepted must be exactly the callback shape, and a crash or another exception is a bug.
#include "platform/net/UriReference.hpp"
#include "sign-in/WebPasskeyCallbackRouter.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kestrune;

namespace {

void checkAccepted(std::string_view text, const std::string& code, const std::string& state) {
    const auto reference = UriReference::split(text);
    if (!reference || reference->lowercaseScheme() != "zorvane.kestrune") std::abort();
    if (reference->authority || reference->fragment || reference->path != "/auth/passkey") std::abort();
    const auto items = reference->queryItems();
    if (items.size() != 2) std::abort();
    std::size_t codes = 0, states = 0;
    for (const auto& [name, value] : items) {
        if (name == "code") {
            ++codes;
            if (value != code) std::abort();
        } else if (name == "state") {
            ++states;
            if (value != state) std::abort();
        } else {
            std::abort();
        }
    }
    if (codes != 1 || states != 1) std::abort();
    if (code.empty() || code.size() > ZorvaneWebPasskeyLoginClient::maxCodeBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto state = WebPasskeyCallbackRouter::stateOf(text);
    const std::string expected = state.value_or("fuzz-state");
    try {
        const std::string code = ZorvaneWebPasskeyLoginClient::validateCallback(text, expected);
        checkAccepted(text, code, expected);
    } catch (const ZorvanePasskeyError& error) {
        if (error.kind() != ZorvanePasskeyError::Kind::invalidResponse) std::abort();
    }

    // The router takes a URL exactly when it carries the waiting attempt's state.
    WebPasskeyCallbackRouter router;
    std::string handed;
    router.expect(expected, [&](const std::string& url) { handed = url; });
    const bool taken = router.deliver(text);
    if (taken != state.has_value()) std::abort();
    if (taken && handed != text) std::abort();
    return 0;
}
