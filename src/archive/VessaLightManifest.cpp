/*
 * Reads an archive's header and manifest with as little work as a light reader needs. read checks
 * the header field by field, loads the manifest only once its length is known to be acceptable,
 * and passes the bytes to decodeResources. A defect in the archive is returned as a Failure kind,
 * while a read error leaves as an exception. The resources are filled in only when failure is
 * none.
 */
#include "archive/VessaLightManifest.hpp"

#include "archive/VessaManifest.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/json/BoundedJson.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace kestrune {

namespace {

using nlohmann::json;

constexpr std::array<std::uint8_t, 8> kSignature{'K', 'E', 'S', 'T', 'V', 'E', 'S', 'S'};

std::uint64_t littleEndian(const std::uint8_t* bytes, int width) {
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits before shifting; the bytes 02 01 with width 2 give 0x0102.
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

// Only the keys the light readers need, each required with its JSON type; everything else is
// ignored (but still counts against the limits).
std::optional<std::vector<VessaLightManifest::Resource>> decodeResources(std::span<const std::uint8_t> bytes) {
    json manifest;
    try {
        // Broken JSON and JSON past the limits end in the same empty result, which read turns into
        // Failure::json.
        manifest = parseBoundedJson(bytes, VessaManifest::kJsonLimits);
    } catch (const json::exception&) {
        return std::nullopt;
    } catch (const JsonLimitError&) {
        return std::nullopt;
    }
    if (!manifest.is_object()) return std::nullopt;
    const auto list = manifest.find("resources");
    if (list == manifest.end() || !list->is_array()) return std::nullopt;
    std::vector<VessaLightManifest::Resource> resources;
    resources.reserve(list->size());
    for (const json& entry : *list) {
        // One malformed entry rejects the whole list, so a caller never works with a partial
        // table.
        if (!entry.is_object()) return std::nullopt;
        bool complete = true;
        auto text = [&](const char* key) {
            const auto found = entry.find(key);
            if (found == entry.end() || !found->is_string()) {
                complete = false;
                return std::string();
            }
            return found->get<std::string>();
        };
        auto number = [&](const char* key) {
            const auto found = entry.find(key);
            if (found == entry.end() || !found->is_number_unsigned()) {
                complete = false;
                return std::uint64_t{0};
            }
            return found->get<std::uint64_t>();
        };
        // All five lookups run even after one has failed. The empty strings and zeros they
        // substitute never get out, because the check of complete below drops the entry.
        VessaLightManifest::Resource resource{text("role"), text("originalFilename"), text("uniformTypeIdentifier"),
                                              number("offset"), number("length")};
        if (!complete) return std::nullopt;
        resources.push_back(std::move(resource));
    }
    return resources;
}

}  // namespace

VessaLightManifest VessaLightManifest::read(int fd, std::optional<std::uint64_t> size,
                                            const std::filesystem::path& path) {
    VessaLightManifest result;
    // Whatever was stored in result before the refusal goes back with it, so a caller can name the
    // version or flags that were refused.
    auto refuse = [&](Failure failure) {
        result.failure = failure;
        return std::move(result);
    };
    if (!size) return refuse(Failure::size);
    if (*size < kHeaderSize) return refuse(Failure::header);
    std::array<std::uint8_t, kHeaderSize> header{};
    if (!readExactlyAt(fd, header, 0, path)) return refuse(Failure::header);
    if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) return refuse(Failure::magic);
    result.majorVersion = static_cast<std::uint16_t>(littleEndian(header.data() + 8, 2));
    result.flags = static_cast<std::uint32_t>(littleEndian(header.data() + 12, 4));
    if (result.majorVersion != 1) return refuse(Failure::majorVersion);
    if (result.flags != 0) return refuse(Failure::flags);
    result.manifestLength = littleEndian(header.data() + 16, 8);
    // Checked before the buffer is sized, so a header cannot demand more than 128 KiB of memory.
    if (result.manifestLength == 0 || result.manifestLength > kMaximumManifestLength) {
        return refuse(Failure::manifestLength);
    }
    // The sum cannot overflow because manifestLength is already capped.
    if (*size < kHeaderSize + result.manifestLength) return refuse(Failure::bounds);
    result.manifest.resize(static_cast<std::size_t>(result.manifestLength));
    if (!readExactlyAt(fd, result.manifest, kHeaderSize, path)) return refuse(Failure::truncated);
    auto resources = decodeResources(result.manifest);
    if (!resources) return refuse(Failure::json);
    result.resources = std::move(*resources);
    return result;
}

}  // namespace kestrune
