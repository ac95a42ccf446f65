// Preview URLs come from the server: any text must either give no key or a key for an https URL
// on the service's hosts, with the same key every time, and a media preview's key must never
// carry its signature or expiry items.
#include "media-cache/ZorvaneSharePreviewCacheKey.hpp"
#include "platform/net/Url.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kestrune;

namespace {

constexpr std::string_view kPrimaryHost = "share.kestrune.test";
constexpr std::string_view kMediaHost = "media.kestrune.test";

bool allowed(const Url& url) {
    return url.scheme() == "https" && !url.user() && !url.password() &&
           (url.host() == kPrimaryHost || url.host() == kMediaHost);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = Url::tryParse(text);
    if (!url) return 0;
    const auto key = ZorvaneSharePreviewCacheKey::remotePreview(*url, "account", allowed);
    const auto again = ZorvaneSharePreviewCacheKey::remotePreview(*url, "account", allowed);
    if (key != again) std::abort();
    if (!key) return 0;

    constexpr std::string_view kPrefix = "url-preview:";
    if (!key->itemID.starts_with(kPrefix) || !key->revision.starts_with("v3-") || key->accountID != "account") std::abort();
    const auto keyed = Url::tryParse(std::string_view(key->itemID).substr(kPrefix.size()));
    if (!keyed || keyed->scheme() != "https" || (keyed->host() != kPrimaryHost && keyed->host() != kMediaHost) ||
        keyed->user() || keyed->password() || keyed->query() || keyed->fragment()) {
        std::abort();
    }
    std::string path = percentDecode(keyed->path());
    while (path.starts_with('/')) path.erase(0, 1);
    if (path.starts_with("media/")) {
        const std::string query = key->revision.substr(3);
        if (query != "unversioned") {
            const Url withQuery = keyed->withEncodedQuery(query);
            for (const auto& [name, value] : withQuery.queryItems()) {
                if (name == "s" || name == "e") std::abort();
            }
        }
    }
    return 0;
}
