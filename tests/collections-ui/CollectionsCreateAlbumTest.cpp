// Creating a personal album from the Collections page against the test server: the name without
// blank ends, and a failure that brings the dialog back with what was typed and why, after the
// list has been loaded when the server may have made the album all the same.
#include "CollectionsRootFixture.hpp"

#include <algorithm>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class CollectionsCreateAlbumTest : public CollectionsRootFixture {
protected:
    void typeAndCreate(const std::string& typed) {
        page->beginCreateAlbum();
        page->setNewAlbumName(typed);
        page->createAlbum();
        EXPECT_FALSE(page->showingCreateAlbum());
        waitIdle();
    }
    std::size_t albumsNamed(const std::string& name) {
        const auto ids = library().personalAlbumIDs();
        return std::size_t(std::count_if(ids.begin(), ids.end(),
                                         [&](const std::string& id) { return library().personalAlbumName(id) == name; }));
    }
};

TEST_F(CollectionsCreateAlbumTest, ANameWithBlankEndsCreatesTheAlbumWithoutThem) {
    loadedPage();
    page->beginCreateAlbum();
    page->setNewAlbumName(std::string(" \t "));
    EXPECT_FALSE(page->canCreateAlbum());
    page->createAlbum();
    EXPECT_TRUE(page->showingCreateAlbum());
    page->cancelCreateAlbum();

    typeAndCreate("  Road Trip \n");
    EXPECT_EQ(albumsNamed("Road Trip"), 1u);
    const auto titles = albumTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Road Trip"), titles.end());
    EXPECT_EQ(page->newAlbumName(), "");
    EXPECT_FALSE(page->createAlbumError());
    EXPECT_EQ(snapshot().drafts.count("album.open"), 0u);
}

TEST_F(CollectionsCreateAlbumTest, ARefusedNameReopensTheDialogWithTheNameAndTheError) {
    loadedPage();
    server.http().script("POST", "/api/library/personal-albums",
                         {TestFault::answer(422, R"({"detail":"That name is taken"})")});
    typeAndCreate("Summer");
    ASSERT_TRUE(waitFor([&] { return page->showingCreateAlbum(); }));
    EXPECT_EQ(page->newAlbumName(), "Summer");
    ASSERT_TRUE(page->createAlbumError());
    EXPECT_NE(page->createAlbumError()->find("That name is taken"), std::string::npos) << *page->createAlbumError();
    EXPECT_EQ(snapshot().drafts.at("album.open"), "1");
    EXPECT_EQ(snapshot().drafts.at("album.name"), "Summer");
    EXPECT_EQ(albumsNamed("Summer"), 1u);
}

// The answer is lost after the server made the album: the list is loaded first, so the album is
// there when the dialog says the outcome is unknown, and a blind second album is not made.
TEST_F(CollectionsCreateAlbumTest, ALostAnswerShowsTheAlbumBeforeTheDialogReturns) {
    loadedPage();
    const std::size_t bootstrapsBefore = requests("GET", "/api/library/bootstrap");
    server.http().script("POST", "/api/library/personal-albums", {TestFault::dropAfterHandling()});
    typeAndCreate("Autumn");
    ASSERT_TRUE(waitFor([&] { return page->showingCreateAlbum(); }));
    EXPECT_EQ(requests("GET", "/api/library/bootstrap"), bootstrapsBefore + 1);
    const auto titles = albumTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Autumn"), titles.end());
    EXPECT_EQ(page->newAlbumName(), "Autumn");
    ASSERT_TRUE(page->createAlbumError());
    EXPECT_EQ(*page->createAlbumError(),
              "The request may have succeeded on the server. Confirm the result before retrying.");
    EXPECT_EQ(albumsNamed("Autumn"), 1u);
    EXPECT_EQ(requests("POST", "/api/library/personal-albums"), 1u);
}

}  // namespace
