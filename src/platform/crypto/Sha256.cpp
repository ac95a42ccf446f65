/*
 * Hashes data piece by piece through an OpenSSL digest context and writes or checks lower-case
 * hexadecimal text. Construction leaves the context ready for updates, and finishing reads the
 * digest out once; the one-shot form runs that sequence on a local object. A failing OpenSSL call
 * becomes a std::runtime_error.
 */
#include "platform/crypto/Sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace kestrune {

struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
    // Freeing null is allowed, which covers a context whose allocation failed.
    ~Context() { EVP_MD_CTX_free(md); }
};

namespace {

// Fetched once: EVP_sha256() makes OpenSSL look its implementation up again at every hash, which
// costs more than hashing a short name.
const EVP_MD* sha256Algorithm() {
    // Initialised once even when threads race here. A failed fetch stays null for the life of the
    // process, so every later construction throws too.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->md = EVP_MD_CTX_new();
    const EVP_MD* algorithm = sha256Algorithm();
    // If this throws, the already built member still frees the context.
    if (context_->md == nullptr || algorithm == nullptr || EVP_DigestInit_ex(context_->md, algorithm, nullptr) != 1) {
        throw std::runtime_error("SHA-256 could not be initialised.");
    }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    // An empty span may carry a null pointer; it adds nothing to the hash, so it never reaches
    // OpenSSL.
    if (size == 0) {
        return;
    }
    if (EVP_DigestUpdate(context_->md, data, size) != 1) {
        throw std::runtime_error("SHA-256 update failed.");
    }
}

void Sha256::update(std::span<const std::uint8_t> bytes) { update(bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 finalisation failed.");
    }
    return digest;
}

Sha256Digest Sha256::of(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string hexLower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // High half first: 0xAF gives "a" from 10, then "f" from 15.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

bool isLowerHex(std::string_view text, std::size_t length) {
    if (text.size() != length) {
        return false;
    }
    for (char c : text) {
        // Spelled out rather than isxdigit: locale-dependent classification must not widen the set.
        const bool digit = c >= '0' && c <= '9';
        const bool letter = c >= 'a' && c <= 'f';
        if (!digit && !letter) {
            return false;
        }
    }
    return true;
}

}  // namespace kestrune
