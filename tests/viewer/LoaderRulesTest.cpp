// What the media loader does with an item: stream a video, download everything else and then stage
// an archive or decode a still; and which results are too late to show.
#include "viewer/ImmersiveLoadPlan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Builds a record holding the fields these tests vary. Name and type stay optional, so a row can
// withhold one and show which of the two decides.
ZorvaneShareItem item(const std::string& id, std::optional<std::string> name, std::optional<std::string> mime,
                      const std::string& kind = "file") {
    ZorvaneShareItem made;
    made.id = id;
    made.kind = kind;
    made.originalName = std::move(name);
    made.mime = std::move(mime);
    return made;
}

TEST(LoaderRulesTest, VideosStreamAndEverythingElseDownloadsWithArchivesKnownByTheirName) {
    using enum ImmersiveMediaKind;
    struct Row {
        std::string name;
        ZorvaneShareItem item;
        ImmersiveMediaKind kind;
    };
    // Where name and type disagree, the archive ending wins: "IMG_4.Vessa" sent as video/quicktime
    // is an archive, in any letter case. The ending must be last, so "IMG_6.vessa.mov" falls
    // through to its video type.
    const std::vector<Row> rows = {
        {"a movie", item("1", "IMG_1.MOV", "video/quicktime"), video},
        {"a video known by its extension only", item("2", "clip.mp4", std::nullopt), video},
        {"an archive", item("3", "IMG_2.vessa", "application/octet-stream"), archive},
        {"an archive named in capitals", item("4", "IMG_3.VESSA", std::nullopt), archive},
        {"an archive the server calls a video is still an archive", item("5", "IMG_4.Vessa", "video/quicktime"), archive},
        {"a HEIC", item("6", "IMG_5.HEIC", "image/heic"), still},
        {"a JPEG known by its type only", item("7", "scan", "image/jpeg"), still},
        {"an image named as an archive is an archive", item("8", "odd.vessa", "image/jpeg"), archive},
        {"a PDF", item("9", "notes.pdf", "application/pdf"), other},
        {"a folder", item("10", std::nullopt, std::nullopt, "folder"), other},
        {"\".vessa\" inside a name is not an archive", item("11", "IMG_6.vessa.mov", "video/quicktime"), video},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ImmersiveLoadPlan::kind(row.item), row.kind);
        // Both shortcuts must agree with kind(): a still or other item answers false to each, so
        // it is downloaded and not staged.
        EXPECT_EQ(ImmersiveLoadPlan::streams(row.item), row.kind == video);
        EXPECT_EQ(ImmersiveLoadPlan::isVessaArchive(row.item), row.kind == archive);
    }
}

TEST(LoaderRulesTest, OnlyResultsOfTheLastLoadBeforeAnyResetAreShown) {
    ImmersiveLoadPlan plan;
    // Before the first begin() there is no loaded item, so no id can match.
    EXPECT_FALSE(plan.loadedItemID());
    EXPECT_FALSE(plan.matches("a"));

    const ImmersiveLoadTicket a = plan.begin("a");
    EXPECT_TRUE(plan.isCurrent(a));
    EXPECT_TRUE(plan.matches("a"));

    // B supersedes A: A's late answer is dropped.
    const ImmersiveLoadTicket b = plan.begin("b");
    EXPECT_FALSE(plan.isCurrent(a));
    EXPECT_TRUE(plan.isCurrent(b));
    // matches() compares the item last begun, while isCurrent() compares one particular load; the
    // steps below pull the two apart.
    EXPECT_FALSE(plan.matches("a"));

    // Back to A before B's first load answered: the first A load is stale although it names A.
    const ImmersiveLoadTicket againA = plan.begin("a");
    // The id alone would let this old ticket through, since "a" is the loaded item again. Each
    // begin() therefore has to give a ticket distinct from earlier ones for the same item.
    EXPECT_FALSE(plan.isCurrent(a));
    EXPECT_FALSE(plan.isCurrent(b));
    EXPECT_TRUE(plan.isCurrent(againA));

    // A reset drops what is under way but keeps the loaded item.
    plan.reset();
    EXPECT_FALSE(plan.isCurrent(againA));
    EXPECT_EQ(plan.loadedItemID(), "a");
    EXPECT_TRUE(plan.matches("a"));
    // A reset does not block the item: beginning it again gives a current ticket.
    EXPECT_TRUE(plan.isCurrent(plan.begin("a")));
}

TEST(LoaderRulesTest, HoldingPlaysAnArchiveOnlyOnceTheViewerIsOpenAndTheLoaderIsOnIt) {
    const ZorvaneShareItem archive = item("v", "IMG_7.VESSA", std::nullopt);
    const ZorvaneShareItem photo = item("p", "IMG_7.HEIC", "image/heic");
    ImmersiveLoadPlan plan;
    EXPECT_FALSE(plan.canPlayVessaOnHold(true, false, archive)) << "nothing loaded yet";
    (void)plan.begin("v");
    // begin() is enough; no finished download has to be reported before a hold may play the
    // archive.
    EXPECT_TRUE(plan.canPlayVessaOnHold(true, false, archive));
    EXPECT_FALSE(plan.canPlayVessaOnHold(false, false, archive)) << "during the opening";
    EXPECT_FALSE(plan.canPlayVessaOnHold(true, true, archive)) << "while returning";
    (void)plan.begin("p");
    EXPECT_FALSE(plan.canPlayVessaOnHold(true, false, photo)) << "not an archive";
    // The same archive with the same flags was playable before begin("p"), so the change of loaded
    // item alone refuses it.
    EXPECT_FALSE(plan.canPlayVessaOnHold(true, false, archive)) << "the loader is on another item";
}

}  // namespace
