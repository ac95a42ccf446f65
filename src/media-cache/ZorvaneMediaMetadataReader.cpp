/*
 * Turns a few byte ranges of a remote original into its camera, pixel size, duration or archive
 * manifest. read() builds one short-lived reader per call and picks a path by kind. fetch() checks
 * bounds and charges bytesRead_, so the parts of an archive share a single budget. An archive is
 * read in order: the header gives the manifest's length, and the manifest places the photo and the
 * video.
 */
#include "media-cache/ZorvaneMediaMetadataReader.hpp"

#include "archive/VessaHeader.hpp"
#include "archive/VessaManifest.hpp"
#include "media-cache/ZorvaneMediaMetadataText.hpp"
#include "media-cache/ZorvaneMetadataRangeError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/metadata/ImageProperties.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace kestrune {

namespace {

bool endsWithArchiveExtension(std::string_view name) {
    constexpr std::string_view kExtension = ".vessa";
    if (name.size() < kExtension.size()) return false;
    const auto tail = name.substr(name.size() - kExtension.size());
    // Only the name is lowered, as kExtension is already lower case: "Trip.VESSA" matches, and so
    // does a name that is just ".vessa".
    return std::equal(tail.begin(), tail.end(), kExtension.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

ZorvaneMediaMetadataReader::Kind ZorvaneMediaMetadataReader::kindFor(std::string_view displayName, bool isImage,
                                                                    bool isVideo) {
    // The extension wins over both flags, so an archive also flagged as image or movie is still
    // read as an archive.
    if (endsWithArchiveExtension(displayName)) return Kind::vessa;
    if (isImage) return Kind::image;
    if (isVideo) return Kind::movie;
    return Kind::unsupported;
}

ZorvaneMediaMetadataReader::ZorvaneMediaMetadataReader(std::int64_t originalByteCount, ReadRange readRange)
    : originalByteCount_(originalByteCount), readRange_(std::move(readRange)) {}

ZorvaneMediaMetadata ZorvaneMediaMetadataReader::read(Kind kind, std::int64_t originalByteCount, ReadRange readRange) {
    if (originalByteCount < 1) throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kByteCountUnavailable);
    ZorvaneMediaMetadataReader reader(originalByteCount, std::move(readRange));
    ZorvaneMediaMetadata metadata;
    switch (kind) {
        case Kind::image:
            metadata = imageMetadata(reader.fetch(0, std::min(originalByteCount, kImageProbeLength)));
            break;
        case Kind::movie:
            metadata = reader.quickTimeMetadata(0, originalByteCount);
            break;
        case Kind::vessa:
            metadata = reader.vessaMetadata();
            break;
        case Kind::unsupported:
            break;
    }
    // Set last, because the switch assigns a whole new record over anything stored earlier.
    metadata.bytesRead = reader.bytesRead_;
    return metadata;
}

std::vector<std::uint8_t> ZorvaneMediaMetadataReader::fetch(std::int64_t offset, std::int64_t length) {
    checkCancellation();
    // Once offset is known to lie within the original, originalByteCount_ - offset cannot go
    // negative, and no sum is formed that could overflow. For 1,000 bytes, offset 900 allows a
    // length of 100 but not 101. The last test compares with what earlier fetches left of the
    // budget; a range past the end gives the same error.
    if (offset < 0 || length <= 0 || offset > originalByteCount_ || length > originalByteCount_ - offset ||
        length > kReadBudget - bytesRead_) {
        throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kBudgetExceeded);
    }
    // Counted before the read, so a failed read still uses its share of the budget.
    bytesRead_ += length;
    auto bytes = readRange_(offset, length);
    if (static_cast<std::int64_t>(bytes.size()) != length) {
        throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kRangeTruncated);
    }
    return bytes;
}

ZorvaneMediaMetadata ZorvaneMediaMetadataReader::imageMetadata(std::span<const std::uint8_t> bytes) {
    const ImageProperties properties = ImageProperties::fromImageBytes(bytes);
    ZorvaneMediaMetadata metadata;
    if (properties.tiffMake) metadata.cameraMake = cleanedMetadataText(*properties.tiffMake);
    if (properties.tiffModel) metadata.cameraModel = cleanedMetadataText(*properties.tiffModel);
    if (properties.pixelWidth) metadata.pixelWidth = *properties.pixelWidth;
    if (properties.pixelHeight) metadata.pixelHeight = *properties.pixelHeight;
    return metadata;
}

ZorvaneMediaMetadata ZorvaneMediaMetadataReader::vessaMetadata() {
    const auto headerBytes = fetch(0, static_cast<std::int64_t>(VessaHeader::kSize));
    const VessaHeader header = VessaHeader::fromData(headerBytes);
    const auto total = static_cast<std::uint64_t>(originalByteCount_);
    // total must exceed the header size before the subtraction, as both are unsigned and the
    // result would wrap round to a huge value. The length cap also keeps a manifest from using up
    // the shared budget.
    if (header.majorVersion != 1 || header.flags != 0 || header.manifestLength < 1 ||
        header.manifestLength > kMaximumManifestLength || total <= VessaHeader::kSize ||
        total - VessaHeader::kSize < header.manifestLength) {
        throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kVessaHeader);
    }
    const auto manifestBytes = fetch(static_cast<std::int64_t>(VessaHeader::kSize),
                                     static_cast<std::int64_t>(header.manifestLength));
    VessaManifest manifest = decodeVessaManifest(manifestBytes);

    // The code below relies on the photo at index 0 and the video at index 1. The minor version
    // stands in both header and manifest and has to agree.
    if (manifest.format != VessaManifest::kFormatName || manifest.version.major != 1 ||
        manifest.version.minor != header.minorVersion || manifest.resources.size() != 2 ||
        manifest.resources[0].role != VessaResourceRole::photo ||
        manifest.resources[1].role != VessaResourceRole::pairedVideo) {
        throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kVessaTable);
    }
    const std::uint64_t payloadStart = VessaHeader::kSize + header.manifestLength;
    const std::uint64_t payloadLength = total - payloadStart;
    const auto& photo = manifest.resources[0];
    const auto& video = manifest.resources[1];
    const auto fail = [] { throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kVessaBounds); };
    // The two resources must fill the payload without gap or overlap. With a payload of 1,000
    // bytes and a photo of 600, the video must start at 600 and be 400 long: a length of 500 fails
    // as out of bounds, 300 as incomplete.
    if (photo.offset != 0 || photo.length == 0 || photo.length > payloadLength) fail();
    if (video.offset != photo.offset + photo.length || video.length == 0) fail();
    // Tested before the addition, which would otherwise wrap and let a huge length pass as a small
    // end.
    if (video.offset > std::numeric_limits<std::uint64_t>::max() - video.length) fail();
    const std::uint64_t videoEnd = video.offset + video.length;
    if (videoEnd > payloadLength) fail();
    if (videoEnd < payloadLength) {
        throw ZorvaneMetadataRangeError::unavailable(ZorvaneMetadataRangeError::kVessaIncomplete);
    }

    const auto photoLength = static_cast<std::int64_t>(std::min<std::uint64_t>(photo.length, kImageProbeLength));
    ZorvaneMediaMetadata result = imageMetadata(fetch(static_cast<std::int64_t>(payloadStart), photoLength));
    result.vessaManifest = std::move(manifest);

    // Offsets in the manifest count from the payload, so payloadStart is added to get a position
    // in the original. After the longest manifest and a full photo probe, 655,360 bytes less the
    // header are left in the budget for the movie.
    const ZorvaneMediaMetadata movie = quickTimeMetadata(static_cast<std::int64_t>(payloadStart + video.offset),
                                                         static_cast<std::int64_t>(video.length));
    result.durationSeconds = movie.durationSeconds;
    // The photo's camera wins; the video's fills in only what is absent.
    if (!result.cameraMake) result.cameraMake = movie.cameraMake;
    if (!result.cameraModel) result.cameraModel = movie.cameraModel;
    return result;
}

}  // namespace kestrune
