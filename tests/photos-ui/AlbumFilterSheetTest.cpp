// The album filter sheet over a signed-in library of the test server: its rows come from the
// account's bootstrap and spaces, and a user picks albums with clicks.
#include "photos/LibrarySharedAlbums.hpp"
#include "photos/ui/LibraryAlbumFilterSheetModel.hpp"
#include "share-model-ui/ShareModelFixture.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// `viewModel` is required, so it must be supplied as the window is created. Inside the sheet it is
// written `window.viewModel`, because a bare `viewModel` would name the sheet's own property and
// bind it to itself.
const QByteArray scaffold = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Ui

ApplicationWindow {
    id: window
    required property LibraryAlbumFilterSheetModel viewModel
    width: 640
    height: 640
    visible: true
    LibraryAlbumFilterSheet { viewModel: window.viewModel }
}
)";

// Drives the real sheet over albums fetched from the test server. SetUp fills the account,
// restores the session and keeps the two album lists; a test then opens the sheet with present(),
// clicks items by object name and reads the result from `applied`. A token is "p:" or "s:" plus
// the id, so the personal album and the space that are both called "family" stay apart as
// "p:family" and "s:family".
class AlbumFilterSheetTest : public ShareModelFixture {
protected:
    void SetUp() override {
        // A personal album and a space share an id; one album and one space have ids the client
        // refuses to send; one space is no album at all.
        ZorvaneLibraryServerState& library = libraries.library("acct-1");
        library.addPersonalAlbum("trips", "Trips");
        library.addPersonalAlbum("family", "Family Album");
        library.addPersonalAlbum("a,b", "Refused");
        // The spaces typed "Gallery" and "album" both get rows, whether the account is owner or
        // viewer; the one typed "files" does not.
        libraries.addSpace("acct-1", "family", "Family", "owner", "Gallery");
        libraries.addSpace("acct-1", "club", "Club", "viewer", "album");
        libraries.addSpace("acct-1", "c,d", "Refused Space", "owner", "photos");
        libraries.addSpace("acct-1", "docs", "Documents", "owner", "files");
        // The order matters: the session is stored before the model restores it, and the restore
        // must be done before spaces() is read below.
        saveSession("acct-1");
        model = makeModel();
        restoreAndWait(*model, 4);

        // Empty until the callback has run, so waiting on it separates "no answer yet" from
        // "answered with an error", which the next check reports.
        std::optional<ShareResult<ZorvaneLibraryBootstrap>> loaded;
        model->loadLibraryBootstrap([&](ShareResult<ZorvaneLibraryBootstrap> result) { loaded = std::move(result); });
        ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
        ASSERT_TRUE(loaded->value) << errorText(loaded->error);
        personalAlbums = loaded->value->personalAlbums;
        sharedAlbums = sharedAlbumCandidates(model->spaces());

        // Loading shows the window but not the sheet, which opens with present(). QML gets a
        // pointer only; the fixture keeps owning the model.
        ASSERT_NE(harness.loadSource(scaffold, {{QStringLiteral("viewModel"), QVariant::fromValue(&sheet)}}), nullptr);
    }

    // May be called again in the same test, and each opening starts from `selected`. A failed wait
    // leaves only this helper, not the test.
    void present(LibraryAlbumFilter selected) {
        sheet.present(personalAlbums, sharedAlbums, std::move(selected),
                      [this](LibraryAlbumFilter tokens) { applied.push_back(std::move(tokens)); });
        ASSERT_TRUE(harness.waitFor([&] { return sheetShown(); }));
    }

    // Null when the sheet offers no such row, which some tests expect.
    QQuickItem* row(const std::string& token) const {
        return harness.find(QString::fromStdString("albumFilterSheet.row." + token));
    }
    void clickRow(const std::string& token) { harness.click(harness.item(QString::fromStdString("albumFilterSheet.row." + token))); }
    void clickButton(const char* name) { harness.click(harness.item(QString::fromLatin1(name))); }

    // The tokens whose rows show a checkmark, and whether "All Photos" shows one.
    LibraryAlbumFilter checkedRows() const {
        // Looks only at the four tokens this fixture's albums give rows to; an album added in
        // SetUp must be listed here as well or its checkmark goes unnoticed. A token without a row
        // counts as unchecked.
        LibraryAlbumFilter checked;
        for (const char* token : {"p:trips", "p:family", "s:family", "s:club"}) {
            QQuickItem* item = row(token);
            if (item && harness.item(item->objectName() + QStringLiteral(".checkmark"))->isVisible()) checked.insert(token);
        }
        return checked;
    }
    bool allPhotosChecked() const {
        return harness.item(QStringLiteral("albumFilterSheet.allPhotos.checkmark"))->isVisible();
    }
    // The sheet is on show; a closed popup leaves the window's items.
    bool sheetShown() const {
        // The lookup gives null once the popup has closed, so the pointer is tested before its
        // visibility.
        QQuickItem* apply = harness.find(QStringLiteral("albumFilterSheet.apply"));
        return apply && apply->isVisible();
    }
    // Polls, as the popup need not be gone at the moment the click returns.
    bool sheetClosed() { return harness.waitFor([&] { return !sheetShown(); }); }

    std::unique_ptr<ShareViewModel> model;
    std::vector<ZorvanePersonalAlbum> personalAlbums;
    std::vector<ZorvaneShareSpace> sharedAlbums;
    // One entry for each hand-over, kept across openings, so its size counts how often the
    // callback ran during the test.
    std::vector<LibraryAlbumFilter> applied;
    // Declared before the harness so that it is destroyed after it: the loaded QML holds a pointer
    // to this model.
    LibraryAlbumFilterSheetModel sheet;
    QmlTestHarness harness;
};

}  // namespace

TEST_F(AlbumFilterSheetTest, OffersEachAlbumItCanSendUnderItsSection) {
    // An empty filter means no restriction, so the sheet opens with All Photos checked.
    present({});
    // Rows top to bottom: All Photos, its footer, the personal albums, then the shared ones.
    const std::vector<QString> order = {
        QStringLiteral("albumFilterSheet.allPhotos"),           QStringLiteral("albumFilterSheet.footer"),
        QStringLiteral("albumFilterSheet.section.Personal Albums"), QStringLiteral("albumFilterSheet.row.p:trips"),
        QStringLiteral("albumFilterSheet.row.p:family"),        QStringLiteral("albumFilterSheet.section.Shared Albums"),
        QStringLiteral("albumFilterSheet.row.s:family"),        QStringLiteral("albumFilterSheet.row.s:club"),
    };
    // Below zero, so that a first item at the very top still counts as lower.
    qreal previous = -1;
    for (const QString& name : order) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem* item = harness.item(name);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isVisible());
        // Scene coordinates, because the items may have different parents and their own y values
        // could not be compared. The strict comparison also fails two items at the same height.
        const qreal y = item->mapToScene(QPointF(0, 0)).y();
        EXPECT_GT(y, previous);
        previous = y;
    }
    EXPECT_EQ(harness.item(QStringLiteral("albumFilterSheet.row.s:family.title"))->property("text").toString(),
              QStringLiteral("Family"));
    EXPECT_EQ(harness.item(QStringLiteral("albumFilterSheet.row.p:family.title"))->property("text").toString(),
              QStringLiteral("Family Album"));
    EXPECT_EQ(harness.item(QStringLiteral("albumFilterSheet.footer"))->property("text").toString(),
              QStringLiteral("Photos shows only media from the albums you select."));
    // Neither the refused ids nor the space that holds no album get a row.
    for (const char* token : {"p:a,b", "s:c,d", "s:docs"}) EXPECT_EQ(row(token), nullptr) << token;
    // Counts album rows alone: two personal and two shared. All Photos, the footer and the section
    // titles are not among them.
    EXPECT_EQ(sheet.rowCount(), 4);
    EXPECT_TRUE(allPhotosChecked());
    EXPECT_EQ(checkedRows(), LibraryAlbumFilter{});
    const QImage shot = harness.screenshot(QStringLiteral("album-filter-sheet"));
    // An item clipped or scrolled out of view still reports itself visible, so the last row is
    // looked for in the picture as well.
    EXPECT_TRUE(showsItem(shot, harness.item(QStringLiteral("albumFilterSheet.row.s:club"))));
}

TEST_F(AlbumFilterSheetTest, ClicksEditTheDraftAndApplyHandsItOnOnce) {
    present({});
    clickRow("p:family");
    EXPECT_EQ(checkedRows(), (LibraryAlbumFilter{"p:family"}));
    EXPECT_FALSE(allPhotosChecked());
    // The personal album and the space of the same id are two choices.
    clickRow("s:family");
    clickRow("s:club");
    // The second click takes the club off again, leaving the two "family" tokens.
    clickRow("s:club");
    EXPECT_EQ(checkedRows(), (LibraryAlbumFilter{"p:family", "s:family"}));
    harness.screenshot(QStringLiteral("album-filter-sheet-chosen"));
    // Clicks change only the draft; nothing is handed on before Apply.
    EXPECT_TRUE(applied.empty());

    clickButton("albumFilterSheet.apply");
    ASSERT_TRUE(sheetClosed());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], (LibraryAlbumFilter{"p:family", "s:family"}));
    // Called on the model directly, since the closed sheet has no button to click. The callback
    // must not run a second time.
    sheet.apply();
    EXPECT_EQ(applied.size(), 1u);

    // Unchecking the last album checks All Photos again; All Photos empties a draft of many.
    present({"p:trips"});
    EXPECT_EQ(checkedRows(), (LibraryAlbumFilter{"p:trips"}));
    clickRow("p:trips");
    EXPECT_TRUE(allPhotosChecked());
    // The draft grows from {} to {p:trips} and then {p:trips, s:club}, so All Photos has two
    // choices to clear.
    clickRow("p:trips");
    clickRow("s:club");
    clickButton("albumFilterSheet.allPhotos");
    EXPECT_TRUE(allPhotosChecked());
    EXPECT_EQ(checkedRows(), LibraryAlbumFilter{});
    clickButton("albumFilterSheet.apply");
    ASSERT_TRUE(sheetClosed());
    // The first hand-over is still in the list, so this one is the second.
    ASSERT_EQ(applied.size(), 2u);
    // An empty filter is handed on too; it is how the user returns to all photos.
    EXPECT_EQ(applied[1], LibraryAlbumFilter{});
}

TEST_F(AlbumFilterSheetTest, CancelAndEscapeDropTheDraftAndTheNextOpeningShowsTheFilterInForce) {
    // A token of an album that is gone shows no row but keeps All Photos unchecked.
    const LibraryAlbumFilter inForce{"p:gone", "s:club"};
    // The two clicks turn the draft into {p:gone, p:trips}, so a draft that survived Cancel would
    // show at the next opening as a checked trips row and an unchecked club.
    present(inForce);
    clickRow("p:trips");
    clickRow("s:club");
    clickButton("albumFilterSheet.cancel");
    ASSERT_TRUE(sheetClosed());

    present(inForce);
    EXPECT_EQ(checkedRows(), (LibraryAlbumFilter{"s:club"}));
    EXPECT_FALSE(allPhotosChecked());
    clickRow("p:trips");
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(sheetClosed());
    // Escape closes the popup from the QML side, and the model has to follow; otherwise it would
    // still count as presented.
    EXPECT_FALSE(sheet.presented());
    EXPECT_TRUE(applied.empty());

    // Apply without a change hands back the filter in force.
    present(inForce);
    EXPECT_EQ(checkedRows(), (LibraryAlbumFilter{"s:club"}));
    clickButton("albumFilterSheet.apply");
    ASSERT_TRUE(sheetClosed());
    ASSERT_EQ(applied.size(), 1u);
    // "p:gone" comes back although it had no row to click, so applying unchanged never narrows the
    // user's filter unnoticed.
    EXPECT_EQ(applied[0], inForce);
}

TEST_F(AlbumFilterSheetTest, ATokenTheClientWouldRefuseIsNotHandedOn) {
    // A comma in the id and an empty token are both dropped, leaving "s:club". This differs from
    // "p:gone" above, which is well formed and therefore kept.
    present({"p:a,b", "", "s:club"});
    clickButton("albumFilterSheet.apply");
    ASSERT_TRUE(sheetClosed());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], LibraryAlbumFilter{"s:club"});
}

TEST_F(AlbumFilterSheetTest, WithoutAlbumsOnlyAllPhotosIsOffered) {
    // Calls the model directly because the fixture's present() would pass its own albums.
    sheet.present({}, {}, {}, [this](LibraryAlbumFilter tokens) { applied.push_back(std::move(tokens)); });
    ASSERT_TRUE(harness.waitFor([&] { return sheetShown(); }));
    EXPECT_TRUE(allPhotosChecked());
    EXPECT_TRUE(harness.item(QStringLiteral("albumFilterSheet.footer"))->isVisible());
    EXPECT_EQ(sheet.rowCount(), 0);
    // A section without albums has no title either, not just an empty list beneath it.
    EXPECT_EQ(harness.find(QStringLiteral("albumFilterSheet.section.Personal Albums")), nullptr);
    EXPECT_EQ(harness.find(QStringLiteral("albumFilterSheet.section.Shared Albums")), nullptr);
    harness.screenshot(QStringLiteral("album-filter-sheet-empty"));
}
