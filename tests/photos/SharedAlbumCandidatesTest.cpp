// Which spaces count as shared albums.
#include "photos/IOSLibrarySharedAlbums.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

TEST(SharedAlbumCandidates, KeepsGalleriesAlbumsAndPhotosInAnyCaseInTheirOrder) {
    const std::vector<ZorvaneShareSpace> spaces = {
        {"1", "Home", "gallery", "owner"},  {"2", "Vault", "personal_vault", "owner"},
        {"3", "Trip", "ALBUM", "viewer"},   {"4", "Files", "files", "editor"},
        {"5", "Camera", "Photos", "owner"}, {"6", "Almost", "albums", "owner"},
        {"7", "Empty", "", "owner"},        {"8", "Spaced", " gallery", "owner"},
    };
    std::vector<std::string> kept;
    for (const auto& space : sharedAlbumCandidates(spaces)) kept.push_back(space.id);
    EXPECT_EQ(kept, (std::vector<std::string>{"1", "3", "5"}));
    EXPECT_TRUE(sharedAlbumCandidates({}).empty());
}
