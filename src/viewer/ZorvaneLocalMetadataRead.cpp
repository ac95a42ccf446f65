/*
 * Reads metadata sections from a local file, choosing the route by the kind of item. Archives are
 * verified, then listed from their manifest, then followed by the image sections of the staged
 * photo. Images go straight to the image builder, and videos are reduced to a duration that the
 * media builder formats. Cancellation is checked between the costly steps.
 */
#include "viewer/ZorvaneLocalMetadataRead.hpp"

#include "archive/VessaReader.hpp"
#include "media-cache/ZorvaneMediaMetadataReader.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/SafeFile.hpp"
#include "viewer/ImmersiveLoadPlan.hpp"
#include "viewer/ZorvaneMetadataBuilders.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrune {

namespace fs = std::filesystem;

std::optional<double> localMovieDurationSeconds(const fs::path& url) {
    // The descriptor must outlive the read call, because the callback uses its raw handle for each
    // range.
    const FileDescriptor file = openForReading(url);
    const auto byteCount = static_cast<std::int64_t>(fs::file_size(url));
    const ZorvaneMediaMetadata metadata = ZorvaneMediaMetadataReader::read(
        ZorvaneMediaMetadataReader::Kind::movie, byteCount, [&](std::int64_t offset, std::int64_t length) {
            // Runs before every range, so cancellation is noticed between reads and not only at
            // the end.
            checkCancellation();
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
            // The reader asks only within the size it was given; a file cut short since reads as nothing.
            if (!readExactlyAt(file.get(), bytes, static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)), url)) {
                bytes.clear();
            }
            return bytes;
        });
    return metadata.durationSeconds;
}

std::vector<ZorvaneMetadataSection> readLocalMetadataSections(const ZorvaneShareItem& item, const fs::path& url,
                                                              const std::optional<VessaPlaybackResources>& stagedResources) {
    std::vector<ZorvaneMetadataSection> sections;
    // Tested before the image and video cases, so an archive that also counts as one of those is
    // still opened as an archive.
    if (ImmersiveLoadPlan::isVessaArchive(item)) {
        VessaReader(url).verify();
        checkCancellation();
        // Opened anew: what is listed is what the file holds now, not what the verified reader kept.
        const VessaReader reader(url);
        const VessaManifest& manifest = reader.manifest();
        sections.push_back(vessaManifestSection(manifest));
        for (const VessaManifestResource& resource : manifest.resources) {
            sections.push_back(vessaResourceSection(resource));
        }
        checkCancellation();
        const VessaPlaybackResources staged = stagedResources ? *stagedResources : VessaPlaybackExtractor::extract(url);
        for (auto& section : imageMetadataSections(staged.photoURL, std::string("Embedded Photo"))) {
            sections.push_back(std::move(section));
        }
    } else if (item.isImage()) {
        sections = imageMetadataSections(url, std::nullopt);
    } else if (item.isVideo()) {
        const std::optional<double> seconds = localMovieDurationSeconds(url);
        // An unusable duration leaves the list empty. Passing it on would instead produce a
        // "Media" section with only the "Details" placeholder row.
        if (seconds && std::isfinite(*seconds) && *seconds >= 0) {
            ZorvaneMediaMetadata metadata;
            metadata.durationSeconds = *seconds;
            sections = mediaMetadataSections(metadata);
        }
    }
    return sections;
}

}  // namespace kestrune
