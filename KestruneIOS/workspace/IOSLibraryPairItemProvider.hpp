#pragma once

#include "platform/photos/PhotoLibrary.hpp"
#include "workspace/IOSPairItemProvider.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// An image or video of the photo library picked in the pair picker: its original resource (the
// photo of an image, the video of a video) offered under its own type and file name, and
// delivered by writing the resource's bytes to a temporary file.
class IOSLibraryPairItemProvider final : public IOSPairItemProvider {
public:
    // `library` must outlive the provider.
    IOSLibraryPairItemProvider(const PhotoLibrary& library, PhotoAsset asset);

    // One provider per visible asset, in the order asked for; identifiers that are not visible
    // are left out.
    static std::vector<std::shared_ptr<IOSPairItemProvider>> providers(const PhotoLibrary& library,
                                                                       const std::vector<std::string>& localIdentifiers);

    std::optional<std::string> suggestedName() const override;
    std::vector<std::string> registeredContentTypes() const override;
    // Writes the resource into a new private folder under the large-files root, hands it over,
    // then removes the folder. Cancellation of the current task stops the write.
    void loadFileRepresentation(const std::string& type,
                                const std::function<void(const std::filesystem::path&)>& receive) override;

private:
    std::optional<AssetResource> originalResource() const;

    const PhotoLibrary& library_;
    PhotoAsset asset_;
};

}  // namespace kestrune
