/*
 * Assembles test archives from separately settable fields and reads raw headers back. craftArchive
 * fills in a manifest and a payload that agree; a test may then alter single fields, and bytes()
 * serializes what they hold without checking it. The layout is a 24-byte header, the manifest
 * text, then the payload, and parseRawHeader has to follow the same header offsets as bytes().
 */
#include "ArchiveFixtures.hpp"

#include "platform/crypto/Sha256.hpp"
#include "support/TemporaryDirectory.hpp"

#include <stdexcept>

namespace kestrune::testing {

std::string sha256HexOf(const std::vector<std::uint8_t>& bytes) { return hexLower(Sha256::of(bytes)); }

std::string CraftedArchive::manifestBytes() const { return manifestText ? *manifestText : manifest.dump(); }

std::vector<std::uint8_t> CraftedArchive::bytes() const {
    const std::string text = manifestBytes();
    // An override changes only the number in the header; the manifest text is still written whole,
    // so the two can be made to disagree.
    const std::uint64_t length = manifestLength.value_or(text.size());
    std::vector<std::uint8_t> out = {'K', 'E', 'S', 'T', 'V', 'E', 'S', 'S'};
    // Writes the lowest byte first: put(1, 2) appends 01 00.
    auto put = [&](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(major, 2);
    put(minor, 2);
    put(flags, 4);
    put(length, 8);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void CraftedArchive::write(const std::filesystem::path& path) const { writeFile(path, bytes()); }

// Offsets count from the start of the payload, not of the file: with a 100-byte photo the video's
// offset is 100. The payload must therefore be joined photo first.
CraftedArchive craftArchive(const std::vector<std::uint8_t>& photo, const std::vector<std::uint8_t>& video,
                            const std::string& photoName, const std::string& videoName) {
    CraftedArchive archive;
    archive.manifest = {
        {"format", "Kestrune Vessa"},
        {"version", {{"major", 1}, {"minor", 0}}},
        {"asset", nlohmann::json::object()},
        {"resources",
         {
             {{"role", "photo"},
              {"phAssetResourceType", "photo"},
              {"originalFilename", photoName},
              {"uniformTypeIdentifier", "public.heic"},
              {"offset", 0},
              {"length", photo.size()},
              {"sha256", sha256HexOf(photo)}},
             {{"role", "pairedVideo"},
              {"phAssetResourceType", "pairedVideo"},
              {"originalFilename", videoName},
              {"uniformTypeIdentifier", "com.apple.quicktime-movie"},
              {"offset", photo.size()},
              {"length", video.size()},
              {"sha256", sha256HexOf(video)}},
         }},
    };
    archive.payload = photo;
    archive.payload.insert(archive.payload.end(), video.begin(), video.end());
    return archive;
}

RawHeader parseRawHeader(const std::vector<std::uint8_t>& bytes) {
    // 24 is 8 + 2 + 2 + 4 + 8, the signature and the four numbers, so the unchecked indexing below
    // stays in range.
    if (bytes.size() < 24) throw std::runtime_error("short archive");
    auto get = [&](std::size_t at, int width) {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
        return value;
    };
    return {std::string(bytes.begin(), bytes.begin() + 8), static_cast<std::uint16_t>(get(8, 2)),
            static_cast<std::uint16_t>(get(10, 2)), static_cast<std::uint32_t>(get(12, 4)), get(16, 8)};
}

}  // namespace kestrune::testing
