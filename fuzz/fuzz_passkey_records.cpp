// Feeds arbitrary bytes to the strict decoders of the server's passkey answers (the account's
// list, a finished registration, the sign-in and registration ceremonies) and to the base64url
// reader their byte values go through. Decoding may fail with WireDecodingError; anything else
// (a crash, another exception) is a bug.
#include "share-wire/WireObject.hpp"
#include "sign-in/Base64URL.hpp"
#include "sign-in/ZorvanePasskeyCeremonyResponse.hpp"
#include "sign-in/ZorvanePasskeyCreationOptions.hpp"
#include "sign-in/ZorvanePasskeyListResponse.hpp"
#include "sign-in/ZorvanePasskeyRegistrationFinishResponse.hpp"
#include "sign-in/ZorvanePasskeyRequestOptions.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

using namespace kestrune;

namespace {

template <class T, class Use>
void tryDecode(std::span<const std::uint8_t> body, Use&& use) {
    try {
        use(decodeWireRecord<T>(body));
    } catch (const WireDecodingError&) {
    }
}

// Text that decodes must encode back to the same bytes.
void roundTrip(std::string_view text) {
    const auto bytes = base64URLDecode(text);
    if (!bytes) return;
    if (base64URLDecode(base64URLEncode(*bytes)) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> body(data, size);
    roundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
    tryDecode<ZorvanePasskeyListResponse>(body, [](const ZorvanePasskeyListResponse& list) {
        for (const auto& summary : list.passkeys) roundTrip(summary.id);
    });
    tryDecode<ZorvanePasskeyRegistrationFinishResponse>(body, [](const auto&) {});
    tryDecode<ZorvanePasskeyCeremonyResponse<ZorvanePasskeyRequestOptions>>(body, [](const auto& ceremony) {
        roundTrip(ceremony.publicKey.challenge);
        for (const auto& descriptor : ceremony.publicKey.allowCredentials.value_or(std::vector<ZorvanePasskeyDescriptor>{})) {
            roundTrip(descriptor.id);
        }
    });
    tryDecode<ZorvanePasskeyCeremonyResponse<ZorvanePasskeyCreationOptions>>(body, [](const auto& ceremony) {
        roundTrip(ceremony.publicKey.challenge);
        roundTrip(ceremony.publicKey.user.id);
    });
    return 0;
}
