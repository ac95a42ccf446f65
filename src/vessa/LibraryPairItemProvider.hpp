#pragma once

#include "platform/photos/PhotoLibrary.hpp"
#include "vessa/PairItemProvider.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// An image or video picked in the library's pair picker, handed to the pair staging. It delivers
// the asset's current resource (currentResource): the rendering of the latest edit when there is
// one, else the original photo or video. A Live Photo is an image here; its paired video stays
// with it.
class LibraryPairItemProvider final : public PairItemProvider {
public:
    // `library` must outlive the provider. Delivered files live for the moment of `receive` in a
    // private folder of their own below `temporaryRoot`.
    LibraryPairItemProvider(const PhotoLibrary& library, AssetResource resource,
                            std::filesystem::path temporaryRoot = defaultTemporaryRoot());

    // In the large-files folder under the cache root: a picked video can be large, and the
    // runtime folder lives in memory.
    static std::filesystem::path defaultTemporaryRoot();
    // One item per visible asset with a deliverable resource, in the order asked for.
    static std::vector<std::shared_ptr<PairItemProvider>> providers(const PhotoLibrary& library,
                                                                       const std::vector<std::string>& localIdentifiers);

    const AssetResource& resource() const { return resource_; }

    // The resource's original file name without its extension; none when it has no name.
    std::optional<std::string> suggestedName() const override;
    // The resource's type identifier, as the type table names it (found by the original file
    // name's extension when the stored identifier is not one of the table's).
    std::vector<std::string> registeredContentTypes() const override;
    // Writes the resource's bytes to a new private file, hands its path to `receive` and removes
    // the file again, also when `receive` throws. A type the item does not offer delivers nothing.
    // Throws PhotoLibraryError when the library cannot deliver, CancellationError when the
    // current task is stopped, and std::filesystem::filesystem_error when no private folder can
    // be made.
    void loadFileRepresentation(const std::string& type,
                                const std::function<void(const std::filesystem::path&)>& receive) override;

private:
    // The name the delivered file carries: the original name made safe, else "Untitled" with the
    // type's extension.
    std::string deliveredFileName(const std::string& type) const;

    const PhotoLibrary& library_;
    AssetResource resource_;
    std::filesystem::path temporaryRoot_;
};

}  // namespace kestrune
