#pragma once

#include "platform/net/HttpSession.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

// A development trust setting that cannot be used; the message names the variable and the value.
class DevelopmentTrustError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a development build adds to its sessions so that it reaches a test server on this
// machine with verification on: the test server's CA file and host names sent to 127.0.0.1.
// Read from KESTRUNE_DEV_CA_FILE (a PEM file) and KESTRUNE_DEV_RESOLVE, a comma-separated list of
// "host:port" (that port on 127.0.0.1) or "host:port:local-port" (for a signed address that names
// no port, such as the media host's 443, when the server listens elsewhere).
struct DevelopmentTrust {
    static constexpr const char* caFileVariable = "KESTRUNE_DEV_CA_FILE";
    static constexpr const char* resolveVariable = "KESTRUNE_DEV_RESOLVE";

    struct Mapping {
        // Lower case.
        std::string host;
        int port = 0;
        int localPort = 0;

        bool operator==(const Mapping&) const = default;
    };

    std::optional<std::filesystem::path> caFile;
    std::vector<Mapping> mappings;

    // Nullopt when both values are absent or empty. Throws DevelopmentTrustError for a CA file
    // that is not a regular file, an empty entry, a malformed host name or a port outside 1–65535.
    static std::optional<DevelopmentTrust> parse(const std::optional<std::string>& caFile,
                                                 const std::optional<std::string>& resolve);
    static std::optional<DevelopmentTrust> fromEnvironment();

    // Trusts the CA file instead of the system's roots and maps the hosts to 127.0.0.1.
    void applyTo(HttpSessionConfiguration& configuration) const;

    bool operator==(const DevelopmentTrust&) const = default;
};

}  // namespace kestrune
