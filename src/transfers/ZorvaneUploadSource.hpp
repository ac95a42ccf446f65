#pragma once

#include "transfers/ZorvaneUploadSourceKind.hpp"

#include <filesystem>
#include <string>
#include <utility>

namespace kestrune {

// What the user chose to upload: an item of the photo library, a file picked outside the
// application's own folders, or a plain file path.
class ZorvaneUploadSource {
public:
    static ZorvaneUploadSource photoAsset(std::string localIdentifier);
    static ZorvaneUploadSource securityScoped(std::filesystem::path file);
    static ZorvaneUploadSource fileURL(std::filesystem::path file);

    ZorvaneUploadSourceKind kind() const { return kind_; }
    // The photo library's identifier of a photoAsset; empty for the file forms.
    const std::string& localIdentifier() const { return localIdentifier_; }
    // The file of the two file forms; empty for a photoAsset.
    const std::filesystem::path& file() const { return file_; }

    bool operator==(const ZorvaneUploadSource&) const = default;

private:
    ZorvaneUploadSource(ZorvaneUploadSourceKind kind, std::string localIdentifier, std::filesystem::path file)
        : kind_(kind), localIdentifier_(std::move(localIdentifier)), file_(std::move(file)) {}

    ZorvaneUploadSourceKind kind_;
    std::string localIdentifier_;
    std::filesystem::path file_;
};

}  // namespace kestrune
