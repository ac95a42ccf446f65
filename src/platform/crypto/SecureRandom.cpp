/*
 * Fills buffers through OpenSSL's RAND_bytes and throws if it reports failure, so a caller never
 * continues with a partly filled buffer.
 */
#include "platform/crypto/SecureRandom.hpp"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace kestrune {

void secureRandomFill(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // The length parameter is an int: 3,000,000,000 bytes go as 2,147,483,647 and then
        // 852,516,353.
        const std::size_t step = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(step)) != 1) {
            throw std::runtime_error("The secure random generator failed.");
        }
        done += step;
    }
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    secureRandomFill(bytes);
    return bytes;
}

}  // namespace kestrune
