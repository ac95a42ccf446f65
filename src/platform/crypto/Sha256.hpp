#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestrune {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 on OpenSSL's EVP interface.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(const void* data, std::size_t size);
    // Ends this hash; the object may not be updated afterwards.
    Sha256Digest finish();

    static Sha256Digest of(std::span<const std::uint8_t> bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lower-case hexadecimal, two digits per byte.
std::string hexLower(std::span<const std::uint8_t> bytes);

// True when text is exactly `length` lower-case ASCII hexadecimal digits.
bool isLowerHex(std::string_view text, std::size_t length);

}  // namespace kestrune
