// Which spaces count as shared albums.
#include "photos/LibrarySharedAlbums.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace kestrune;

// Runs short lists of spaces through the two album filters and compares the ids that come back,
// order included. The first filter goes by a space's kind, matched as a whole word in any case,
// and ignores the role; the second also asks for a role that may write and leaves out the item's
// own space. The text shown for a role is checked apart from both.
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

TEST(SharedAlbumCandidates, AnItemGoesOnlyToAnotherAlbumTheUserOwnsOrEdits) {
    // `seen` fails by its role and `files` by its kind. `odd` passes by kind, where case is
    // ignored, but is expected in no row: `Editor` is not taken for `editor`, so the role counts
    // only in lower case.
    const std::vector<ZorvaneShareSpace> spaces = {
        {"own", "Home", "gallery", "owner"},   {"trip", "Trip", "album", "editor"},
        {"seen", "Seen", "photos", "viewer"},  {"files", "Files", "files", "owner"},
        {"odd", "Odd", "Gallery", "Editor"},   {"cam", "Camera", "Photos", "owner"},
    };
    struct Row {
        const char* name;
        std::optional<std::string> itemSpace;
        std::vector<std::string> offered;
    };
    const std::vector<Row> rows = {
        {"its own space is left out", "own", {"trip", "cam"}},
        {"without a space every writable album stays", std::nullopt, {"own", "trip", "cam"}},
        {"a space outside the list excludes none", "elsewhere", {"own", "trip", "cam"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> offered;
        for (const auto& space : addToAlbumTargets(spaces, row.itemSpace)) offered.push_back(space.id);
        EXPECT_EQ(offered, row.offered);
    }
    // The only writable album is the item's own, so nothing is offered.
    EXPECT_TRUE(addToAlbumTargets({{"own", "Home", "gallery", "owner"}}, "own").empty());
}

TEST(SharedAlbumCandidates, ARoleShowsCapitalised) {
    // Each word gets a capital and the rest goes to lower case, as OWNER gives Owner. A space
    // starts a new word and a hyphen does not, hence Co-owner beside Photo Editor.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"editor", "Editor"}, {"owner", "Owner"}, {"OWNER", "Owner"},
        {"co-owner", "Co-owner"}, {"photo editor", "Photo Editor"}, {"", ""},
    };
    for (const auto& [role, shown] : rows) EXPECT_EQ(displayedRole(role), shown) << role;
}
