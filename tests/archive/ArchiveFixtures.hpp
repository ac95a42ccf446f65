#pragma once

#include "archive/KestruneError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// An archive assembled byte by byte by the tests, independent of the writer, so that every field
// can be set to what a rule needs.
struct CraftedArchive {
    std::uint16_t major = 1;
    std::uint16_t minor = 0;
    std::uint32_t flags = 0;
    // The manifest's own length unless set.
    std::optional<std::uint64_t> manifestLength;
    nlohmann::json manifest;
    // Written instead of manifest.dump() when set.
    std::optional<std::string> manifestText;
    std::vector<std::uint8_t> payload;

    std::string manifestBytes() const;
    std::vector<std::uint8_t> bytes() const;
    void write(const std::filesystem::path& path) const;
};

// A valid version 1.0 archive holding the two payloads back to back, the manifest written by hand.
CraftedArchive craftArchive(const std::vector<std::uint8_t>& photo, const std::vector<std::uint8_t>& video,
                            const std::string& photoName = "IMG_0001.HEIC",
                            const std::string& videoName = "IMG_0001.MOV");

std::string sha256HexOf(const std::vector<std::uint8_t>& bytes);

// The header fields read back from raw archive bytes, little-endian, without the library.
struct RawHeader {
    std::string signature;
    std::uint16_t major;
    std::uint16_t minor;
    std::uint32_t flags;
    std::uint64_t manifestLength;
};
RawHeader parseRawHeader(const std::vector<std::uint8_t>& bytes);

// Runs `body` and hands back the KestruneError it threw, failing the test when it threw none.
template <class F>
KestruneError expectKestruneError(F&& body) {
    try {
        body();
    } catch (const KestruneError& error) {
        return error;
    }
    ADD_FAILURE() << "no KestruneError was thrown";
    return KestruneError::ioFailure("none");
}

}  // namespace kestrune::testing
