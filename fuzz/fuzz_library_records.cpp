// Feeds arbitrary bytes to the strict decoders of the library's own answers: bootstrap, people,
// map clusters, personal albums and download links. Decoding may fail with WireDecodingError;
// anything else (a crash, another exception) is a bug.
#include "share-wire/WireObject.hpp"
#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneLibraryEnvelopes.hpp"
#include "share-client/ZorvaneLibraryPeopleResponse.hpp"
#include "share-client/ZorvaneLibraryUploadTarget.hpp"
#include "share-client/ZorvaneShareCreatedDownloadLink.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace kestrune;

namespace {

template <class T, class Use>
void tryDecode(std::span<const std::uint8_t> body, Use&& use) {
    try {
        use(decodeWireRecord<T>(body));
    } catch (const WireDecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> body(data, size);
    tryDecode<ZorvaneLibraryBootstrap>(body, [](const ZorvaneLibraryBootstrap& bootstrap) {
        (void)ZorvaneLibraryUploadTarget::targets(bootstrap, {});
    });
    tryDecode<ZorvaneLibraryPeopleResponse>(body, [](const ZorvaneLibraryPeopleResponse& response) {
        for (const auto& person : response.people) (void)person.isPinned();
    });
    tryDecode<ZorvaneLibraryEnvelopes::LibraryMapEnvelope>(body, [](const auto&) {});
    tryDecode<ZorvaneLibraryEnvelopes::LibraryAlbumEnvelope>(body, [](const auto&) {});
    tryDecode<ZorvaneLibraryEnvelopes::LibraryLinksEnvelope>(body, [](const ZorvaneLibraryEnvelopes::LibraryLinksEnvelope& links) {
        for (const auto& link : links.links) (void)link.displayLabel();
    });
    tryDecode<ZorvaneShareCreatedDownloadLink>(body, [](const auto&) {});
    return 0;
}
