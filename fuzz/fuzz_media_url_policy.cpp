// URL text from the server (redirect targets, preview URLs) and from the sign-in page is outside
// input, and so are display names. The URL rules must agree with each other: whatever the media
// rule accepts is https on one of the two hosts without user information, the original-download
// check accepts exactly the same, the stream check accepts only what lies on the media host, and
// the sign-in rule allows no other https host than the default one. A display name always gives one
// non-empty file name of at most 246 bytes (255 with the download's prefix), without "/" or NUL.
#include "platform/text/AsciiText.hpp"
#include "share-client/ZorvaneShareClientHelpers.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "transfers/ZorvaneShareURLPolicies.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ZorvaneShareSettings settings =
        ZorvaneShareSettings::make("https://share.kestrune.test:8443", "media.kestrune.test", "the fuzzer");
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const bool media = isAllowedShareMediaURL(text, settings);
    if (const auto url = Url::tryParse(text)) {
        const bool mediaParsed = isAllowedShareMediaURL(*url, settings);
        if (media && !mediaParsed) std::abort();
        const std::string host = asciiLowercased(url->host());
        if (mediaParsed) {
            if (url->scheme() != "https" || url->user() || url->password()) std::abort();
            if (host != "share.kestrune.test" && host != "media.kestrune.test") std::abort();
        }
        bool validated = true;
        try {
            validateOriginalDownloadRedirect(*url, settings.defaultHost(), settings.mediaHost);
        } catch (const ZorvaneShareError&) {
            validated = false;
        }
        if (validated != mediaParsed) std::abort();
        if (isAllowedStreamRedirect(*url, settings.mediaHost)) {
            if (url->scheme() != "https" || host != "media.kestrune.test") std::abort();
            if (url->path().rfind("/media/view/", 0) != 0) std::abort();
        }
        if (ZorvaneShareAllowedHostRedirects(settings)(*url) != mediaParsed) std::abort();
    } else if (media) {
        std::abort();
    }
    if (!shouldBlockSignInNavigation(text, settings.defaultHost())) {
        const std::string lower = asciiLowercased(text.substr(0, 6));
        if (lower.rfind("about:", 0) != 0) {
            const auto url = Url::tryParse(text);
            if (!url || url->scheme() != "https" || url->host() != "share.kestrune.test" || url->user() || url->password()) {
                std::abort();
            }
        }
    }

    const std::string name = sanitizedDownloadFilename(text);
    if (name.empty() || name.size() > 246 || name == "." || name == "..") std::abort();
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
    return 0;
}
