// Feeds arbitrary bytes to the strict decoders of the server's item and space answers.
// Decoding may fail with WireDecodingError; anything else (a crash, another exception) is a bug.
#include "share-wire/WireObject.hpp"
#include "share-client/ZorvaneShareEnvelopes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace kestrune;

namespace {

template <class T>
void tryDecode(std::span<const std::uint8_t> body) {
    try {
        T record = decodeWireRecord<T>(body);
        (void)record;
    } catch (const WireDecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> body(data, size);
    tryDecode<ZorvaneShareEnvelopes::ItemsEnvelope>(body);
    tryDecode<ZorvaneShareEnvelopes::SpacesEnvelope>(body);
    tryDecode<ZorvaneShareEnvelopes::SpaceCoverEnvelope>(body);
    tryDecode<ZorvaneShareEnvelopes::LibraryPhotosEnvelope>(body);
    tryDecode<ZorvaneShareEnvelopes::LibraryFavoriteIDsEnvelope>(body);
    tryDecode<ZorvaneShareEnvelopes::UploadCreateResponse>(body);
    tryDecode<ZorvaneShareEnvelopes::UploadFinalizeResponse>(body);
    tryDecode<ZorvaneShareEnvelopes::ItemCopyToSpaceResponse>(body);
    // Derived values of whatever decoded must be computable too.
    try {
        for (const auto& item : decodeWireRecord<ZorvaneShareEnvelopes::ItemsEnvelope>(body).items) {
            (void)item.displayName();
            (void)item.isVideo();
            (void)item.isImage();
        }
    } catch (const WireDecodingError&) {
    }
    return 0;
}
