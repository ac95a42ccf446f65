#pragma once

#include "platform/net/HttpSession.hpp"
#include "platform/net/Url.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrune {

// Fetches exactly one byte range of a remote original and accepts it only when the server proves
// that it is that range: status 206, exactly the expected Content-Range, a Content-Length of
// exactly `length`, no content encoding but identity. Each read runs on a new session of its own
// that carries no cookies, redirects are refused, and no more than `length` bytes are ever held.
// Errors: ZorvaneMetadataRangeError with its texts, CancellationError when the calling task is
// cancelled before or during the read, HttpTransportError for other network failures. Nothing is
// retried and no partial data is returned.
class ZorvaneMetadataRangeTransport {
public:
    // Reads [offset, offset + length) of an original of `total` bytes. The caller has checked the
    // range. `configuration` is the base of the read's own session (trusted roots, resolve
    // entries); cookies and time-outs are set here. `onBytesAccepted` hears each accepted piece.
    static std::vector<std::uint8_t> read(const Url& url, std::int64_t offset, std::int64_t length, std::int64_t total,
                                          const HttpSessionConfiguration& configuration,
                                          std::function<void(std::size_t)> onBytesAccepted = {});

    // Whether a range may be asked for at all: offset ≥ 0, 1 ≤ length ≤ 1 MiB, total ≥ 1 and the
    // range within the total.
    static bool isValidRange(std::int64_t offset, std::int64_t length, std::int64_t total);
};

}  // namespace kestrune
