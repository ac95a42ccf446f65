#pragma once

#include "platform/photos/PhotoAsset.hpp"
#include "platform/time/Date.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

// The library's authorization for read/write access, with the platform's numeric values.
enum class PhotoAuthorizationStatus : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

// A failure of the photo library; description() is the text a user may see.
class PhotoLibraryError : public std::runtime_error {
public:
    enum class Code { accessDenied, notFound, invalidRequest, readFailed, writeFailed, destinationExists };
    PhotoLibraryError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
    Code code() const { return code_; }
    std::string description() const { return what(); }

private:
    Code code_;
};

struct ResourceCreation {
    AssetResourceType type = AssetResourceType::photo;
    // The file to copy in; it stays where it is.
    std::filesystem::path fileURL;
    std::string originalFilename;
    std::string uniformTypeIdentifier;
};

struct AssetCreationRequest {
    std::optional<Date> creationDate;
    std::optional<PhotoLocation> location;
    std::vector<ResourceCreation> resources;
};

// The photo library every feature that reads or writes photos goes through: authorization,
// fetches by local identifier, resources and their bytes, and transactional creation.
class PhotoLibrary {
public:
    virtual ~PhotoLibrary() = default;

    // Never prompts.
    virtual PhotoAuthorizationStatus authorizationStatus() const = 0;
    // Asks the user when nothing was decided yet; returns the status that results.
    virtual PhotoAuthorizationStatus requestAuthorization() = 0;

    // The assets with these identifiers that exist and are visible (all, or in limited mode only
    // the user's selection), in the order asked for. Without access the answer is empty.
    virtual std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>& localIdentifiers) const = 0;
    virtual std::vector<PhotoAsset> fetchAllAssets() const = 0;

    // The asset's resources in the order they were added.
    virtual std::vector<AssetResource> resources(const PhotoAsset& asset) const = 0;

    // Writes the resource's bytes to a new file at `destination` (which must not exist), in
    // chunks, reporting the fraction written after each on the calling thread. A stop request
    // ends it with CancellationError; any failure removes the partial file. Errors are
    // PhotoLibraryError.
    virtual void writeResourceData(const AssetResource& resource, const std::filesystem::path& destination,
                                   const std::function<void(double)>& progress, std::stop_token stop = {}) const = 0;

    // The resource's bytes in memory, for small resources such as stills that a decoder takes
    // whole. A stored file larger than `maxBytes` is refused (readFailed), as is everything
    // writeResourceData refuses to read. Errors are PhotoLibraryError.
    virtual std::vector<std::uint8_t> readResourceData(const AssetResource& resource, std::uint64_t maxBytes) const = 0;

    // Whether one asset can be created from resources of all these types together.
    virtual bool supportsResourceTypes(const std::vector<AssetResourceType>& types) const = 0;

    // Creates one asset from copies of the request's files and returns its local identifier.
    // All or nothing: a failed or stopped request leaves no trace in the library.
    virtual std::string createAsset(const AssetCreationRequest& request, std::stop_token stop = {}) = 0;
};

}  // namespace kestrune
