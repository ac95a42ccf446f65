// The development trust's list of host mappings (KESTRUNE_DEV_RESOLVE), which ends up in libcurl's
// resolve and connect-to entries: any text is refused with its error or gives mappings of a plain
// lower-case host name and ports in 1-65535 that parse the same when written out again.
#include "platform/net/DevelopmentTrust.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kestrune;

namespace {

bool isPlainHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string resolve(reinterpret_cast<const char*>(data), size);
    std::optional<DevelopmentTrust> trust;
    try {
        trust = DevelopmentTrust::parse(std::nullopt, resolve);
    } catch (const DevelopmentTrustError&) {
        return 0;
    }
    if (!trust) return 0;
    if (trust->caFile || trust->mappings.empty()) std::abort();
    std::string written;
    for (const auto& mapping : trust->mappings) {
        if (!isPlainHostName(mapping.host)) std::abort();
        for (const int port : {mapping.port, mapping.localPort}) {
            if (port < 1 || port > 65535) std::abort();
        }
        written += (written.empty() ? "" : ",") + mapping.host + ":" + std::to_string(mapping.port) + ":" +
                   std::to_string(mapping.localPort);
    }
    if (DevelopmentTrust::parse(std::nullopt, written) != trust) std::abort();
    HttpSessionConfiguration configuration;
    trust->applyTo(configuration);
    if (configuration.resolve.size() + configuration.connectTo.size() != trust->mappings.size()) std::abort();
    return 0;
}
