// The library grids' rows and cells over the real cells model: how a cell's index maps to its row
// and column and back from a point, at the rows' edges, past the last cell and after a change of
// columns; what a cell shows for its index; which cells a change reaches and what they report.
#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "photos/ui/LibraryGridCellState.hpp"
#include "photos/ui/LibraryGridRows.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "support/ui/ItemModelChecks.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

std::vector<ZorvaneShareItem> photos(int count) {
    std::vector<ZorvaneShareItem> items;
    for (int i = 0; i < count; ++i) {
        ZorvaneShareItem item;
        item.id = "p" + std::to_string(i);
        item.kind = "file";
        item.name = item.id + (i % 3 == 2 ? ".mp4" : ".jpg");
        item.mime = i % 3 == 2 ? "video/mp4" : "image/jpeg";
        items.push_back(item);
    }
    return items;
}

// Seven items after three empty cells in rows of five, as the Photos page lays out seven items.
class LibraryGridRowsTest : public ::testing::Test {
protected:
    LibraryGridRowsTest() {
        checks.watch({&cells, &rows});
        cells.setItems(photos(7));
        cells.setLeadingPlaceholders(3, 5);
        rows.setCells(&cells);
        rows.setColumns(5);
    }
    PhotosItemListModel cells;
    LibraryGridRows rows;
    ItemModelChecks checks;
};

struct Mapping {
    const char* name;
    int cell;
    int row;
    int column;
};

void expectMappings(const LibraryGridRows& rows, const std::vector<Mapping>& table) {
    for (const Mapping& each : table) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(rows.rowOfCell(each.cell), each.row);
        EXPECT_EQ(rows.columnOfCell(each.cell), each.column);
    }
}

struct Hit {
    const char* name;
    double x;
    double y;
    int cell;
};

void expectHits(const LibraryGridRows& rows, double pitch, const std::vector<Hit>& table) {
    for (const Hit& each : table) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(rows.cellAt(each.x, each.y, pitch), each.cell);
    }
}

TEST_F(LibraryGridRowsTest, ACellsIndexMapsThroughItsRowAtTheEdgesAndAfterAChangeOfColumns) {
    EXPECT_EQ(rows.rowCount(), 2);
    expectMappings(rows, {{"first empty cell", 0, 0, 0},
                          {"first item, after the empty cells", 3, 0, 3},
                          {"end of the first row", 4, 0, 4},
                          {"start of the second row", 5, 1, 0},
                          {"the last cell", 9, 1, 4},
                          {"past the last cell", 10, -1, -1},
                          {"no cell", -1, -1, -1}});
    const double pitch = 80.6;
    expectHits(rows, pitch, {{"first row's first cell", 0, 0, 0},
                             {"a hair before the first row's end", 5 * pitch - 0.01, 10, 4},
                             {"right of the rows", 5 * pitch, 10, -1},
                             {"the second row's start", 0, pitch, 5},
                             {"the last cell's gap", 5 * pitch - 0.5, 2 * pitch - 0.5, 9},
                             {"below the last row", 10, 2 * pitch, -1},
                             {"above the first row", 10, -0.5, -1},
                             {"left of the rows", -0.5, 10, -1}});
    EXPECT_EQ(rows.cellAt(10, 10, 0), -1);

    // Four columns and the one empty cell the page then keeps: eight cells in two full rows.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    cells.setLeadingPlaceholders(1, 4);
    rows.setColumns(4);
    EXPECT_GE(resets.count(), 1);
    EXPECT_EQ(rows.rowCount(), 2);
    expectMappings(rows, {{"end of the first row", 3, 0, 3},
                          {"start of the second row", 4, 1, 0},
                          {"the last cell", 7, 1, 3},
                          {"past the last cell", 8, -1, -1}});
    expectHits(rows, 100, {{"the first item", 150, 50, 1},
                           {"the second row's start", 0, 100, 4},
                           {"where a fifth column stood", 450, 50, -1}});

    // Three columns: the last row is short, and its missing cells take no input.
    cells.setLeadingPlaceholders(2, 3);
    rows.setColumns(3);
    EXPECT_EQ(rows.rowCount(), 3);
    expectMappings(rows, {{"start of the last row", 6, 2, 0}, {"the last cell", 8, 2, 2}});
    cells.setLeadingPlaceholders(0, 3);
    EXPECT_EQ(rows.rowCount(), 3);
    expectHits(rows, 100, {{"the last cell", 50, 250, 6}, {"beside the last cell", 150, 250, -1}});
}

TEST_F(LibraryGridRowsTest, TheKeyboardsMovesStayOnTheItemsAndFollowTheColumns) {
    struct Move {
        const char* name;
        int from;
        int right;
        int down;
        int to;
    };
    const auto expectMoves = [&](const std::vector<Move>& table) {
        for (const Move& each : table) {
            SCOPED_TRACE(each.name);
            EXPECT_EQ(rows.focusMove(each.from, each.right, each.down), each.to);
        }
    };
    // Cells 3 to 9 hold the items in rows of five.
    expectMoves({{"from no cell onto the first item", -1, 1, 0, 3},
                 {"from an empty cell onto the first item", 1, 0, 1, 3},
                 {"from past the end onto the last item", 12, -1, 0, 9},
                 {"left of the first item stays", 3, -1, 0, 3},
                 {"right across the row's end", 4, 1, 0, 5},
                 {"left across the row's start", 5, -1, 0, 4},
                 {"right of the last item stays", 9, 1, 0, 9},
                 {"down a row", 3, 0, 1, 8},
                 {"down from the last row stays", 8, 0, 1, 8},
                 {"up onto an empty cell stays", 7, 0, -1, 7},
                 {"up a row", 9, 0, -1, 4}});
    // Three columns, two empty cells: a row is three down.
    cells.setLeadingPlaceholders(2, 3);
    rows.setColumns(3);
    expectMoves({{"down a row of three", 2, 0, 1, 5}, {"up onto an empty cell stays", 4, 0, -1, 4}, {"up a row of three", 5, 0, -1, 2}});
    cells.setItems({});
    cells.setLeadingPlaceholders(0, 3);
    expectMoves({{"no items", -1, 1, 0, -1}});
}

// A cell's state for `index` of the fixture's cells, handing its item to a preview of its own.
struct Cell {
    Cell(PhotosItemListModel& cells, int index) {
        state.setCells(&cells);
        state.setIndex(index);
        state.setPreview(&preview);
    }
    ZorvaneDiskCachedSharePreview preview;
    LibraryGridCellState state;
};

TEST_F(LibraryGridRowsTest, ACellShowsEachRoleOfItsIndexAndNothingPastTheCells) {
    cells.setSelection(true, {"p1"});
    struct Case {
        const char* name;
        int index;
        bool exists;
        bool placeholder;
        const char* itemID;
        const char* badge;
        const char* mark;
    };
    // p0 to p6 stand at cells 3 to 9; every third is a video.
    const std::vector<Case> table = {
        {"an empty cell", 0, true, true, "", "", ""},
        {"the last empty cell", 2, true, true, "", "", ""},
        {"a photo", 3, true, false, "p0", "", "circle"},
        {"a selected photo", 4, true, false, "p1", "", "checkmark.circle.fill"},
        {"a video", 5, true, false, "p2", "video.fill", "circle"},
        {"the last item", 9, true, false, "p6", "", "circle"},
        {"past the last cell, in a short row", 10, false, true, "", "", ""},
        {"no cell", -1, false, true, "", "", ""},
    };
    for (const Case& each : table) {
        SCOPED_TRACE(each.name);
        const Cell made(cells, each.index);
        const LibraryGridCellState& state = made.state;
        EXPECT_EQ(state.exists(), each.exists);
        EXPECT_EQ(state.isPlaceholder(), each.placeholder);
        EXPECT_EQ(state.itemID(), QString::fromUtf8(each.itemID));
        EXPECT_EQ(state.badge(), QString::fromUtf8(each.badge));
        EXPECT_EQ(state.selectionMark(), QString::fromUtf8(each.mark));
        // The preview loads the cell's item, or nothing for an empty cell.
        const ZorvaneShareItem* item = cells.itemAt(each.index);
        EXPECT_EQ(made.preview.item(), item ? *item : ZorvaneShareItem{});
        EXPECT_EQ(made.preview.item().id, each.itemID);
        if (!each.exists) {
            EXPECT_TRUE(state.cellName().isEmpty());
            continue;
        }
        // The same values the model's roles give the cell.
        const QModelIndex cell = cells.index(each.index);
        EXPECT_EQ(state.cellName(), cells.data(cell, PhotosItemListModel::CellNameRole).toString());
        EXPECT_EQ(made.preview.itemMap(), cells.data(cell, PhotosItemListModel::ItemRole).toMap());
        EXPECT_EQ(state.isPlaceholder(), cells.data(cell, PhotosItemListModel::IsPlaceholderRole).toBool());
    }
    EXPECT_EQ(Cell(cells, 0).state.cellName(), "photos-top-pad-5-0");
}

TEST_F(LibraryGridRowsTest, AChangeReachesOnlyTheCellsItCoversAndEachReportsOnlyWhatMoved) {
    // p0 to p6 stand at cells 3 to 9: one state per cell, as the rows hold them.
    cells.setSelection(true, {"p0", "p4"});
    std::vector<std::unique_ptr<Cell>> made;
    for (int index = 0; index < 10; ++index) made.push_back(std::make_unique<Cell>(cells, index));
    const auto state = [&](int index) -> LibraryGridCellState& { return made[std::size_t(index)]->state; };
    struct Spies {
        explicit Spies(Cell& cell)
            : shown(&cell.state, &LibraryGridCellState::shownChanged),
              itemID(&cell.state, &LibraryGridCellState::itemIDChanged),
              name(&cell.state, &LibraryGridCellState::cellNameChanged),
              badge(&cell.state, &LibraryGridCellState::badgeChanged),
              mark(&cell.state, &LibraryGridCellState::selectionMarkChanged),
              item(&cell.preview, &ZorvaneDiskCachedSharePreview::itemChanged) {}
        // Shown, id, name, badge, mark, and the preview's item.
        std::vector<qsizetype> counts() const {
            return {shown.count(), itemID.count(), name.count(), badge.count(), mark.count(), item.count()};
        }
        QSignalSpy shown, itemID, name, badge, mark, item;
    };
    using Counts = std::vector<qsizetype>;
    const Counts none = {0, 0, 0, 0, 0, 0};
    const Counts markOnly = {0, 0, 0, 0, 1, 0};

    {
        // A drag's write: out p0, in p5. Only their two cells hear of it, and only of their marks.
        std::vector<std::unique_ptr<Spies>> spies;
        for (auto& cell : made) spies.push_back(std::make_unique<Spies>(*cell));
        cells.applySelectionChange({.toSelect = {"p5"}, .toDeselect = {"p0"}});
        for (int index = 0; index < 10; ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(spies[std::size_t(index)]->counts(), index == 3 || index == 8 ? markOnly : none);
        }
        EXPECT_EQ(state(3).selectionMark(), "circle");
        EXPECT_EQ(state(8).selectionMark(), "checkmark.circle.fill");
    }

    // A reused row hands its cell one index after another.
    struct Move {
        const char* name;
        int index;
        Counts reported;
    };
    const std::vector<Move> moves = {
        {"onto another photo, unselected as the last", 4, {0, 1, 1, 0, 0, 1}},
        {"onto a video, selected", 5, {0, 1, 1, 1, 1, 1}},
        {"the same index again", 5, none},
        {"onto an empty cell", 1, {1, 1, 1, 1, 1, 1}},
        {"onto another empty cell", 2, {0, 0, 1, 0, 0, 0}},
        {"past the last cell", 10, {1, 0, 1, 0, 0, 0}},
        {"back onto the first item", 3, {1, 1, 1, 0, 1, 1}},
    };
    cells.setSelection(true, {"p2"});
    Cell& reused = *made[3];
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        Spies spies(reused);
        // Every value is in place by the first report a handler hears, the preview's item too.
        QString nameWhenReported;
        std::string itemWhenReported;
        const auto seen = QObject::connect(&reused.state, &LibraryGridCellState::itemIDChanged, [&] {
            nameWhenReported = reused.state.cellName();
            itemWhenReported = reused.preview.item().id;
        });
        reused.state.setIndex(move.index);
        QObject::disconnect(seen);
        EXPECT_EQ(spies.counts(), move.reported);
        if (move.reported[1] > 0) {
            EXPECT_EQ(nameWhenReported, reused.state.cellName());
            EXPECT_EQ(itemWhenReported, reused.state.itemID().toStdString());
        }
        EXPECT_EQ(reused.state.itemID(), cells.itemIDAt(move.index));
        EXPECT_EQ(reused.preview.item().id, cells.itemIDAt(move.index).toStdString());
    }

    // A new list reaches every cell; a cell whose item stayed hears nothing.
    std::vector<ZorvaneShareItem> renamed = photos(7);
    renamed[6].id = "p6-new";
    Spies kept(*made[4]);
    Spies replaced(*made[9]);
    cells.setItems(renamed);
    EXPECT_EQ(kept.counts(), none);
    EXPECT_EQ(replaced.counts(), (Counts{0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(state(9).itemID(), "p6-new");
    EXPECT_EQ(made[9]->preview.item().id, "p6-new");

    // Leaving selection mode takes every mark away.
    Spies leaving(*made[5]);
    cells.setSelection(false, {});
    EXPECT_EQ(leaving.counts(), markOnly);
    EXPECT_TRUE(state(5).selectionMark().isEmpty());
}

}  // namespace
