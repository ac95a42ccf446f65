// The library grids' rows over the real cells model: how a cell's index maps to its row and
// column and back from a point, at the rows' edges, past the last cell and after a change of
// columns; what a row carries; which rows a selection's change reports.
#include "photos/ui/LibraryGridRows.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "support/ui/ItemModelChecks.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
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
    QVariantList rowCells(int row) const {
        return rows.data(rows.index(row), LibraryGridRows::RowCellsRole).toList();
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
    EXPECT_EQ(rowCells(2).size(), 1);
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

TEST_F(LibraryGridRowsTest, ARowCarriesEachOfItsCellsWithEveryRole) {
    cells.setSelection(true, {"p1"});
    const QVariantList first = rowCells(0);
    ASSERT_EQ(first.size(), 5);
    for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE(column);
        const QVariantMap cell = first[column].toMap();
        EXPECT_EQ(cell, cells.cellData(column));
        EXPECT_EQ(cell.value("index").toInt(), column);
        // Every role a cell reads, with the model's own value.
        const auto roles = cells.roleNames();
        for (auto role = roles.begin(); role != roles.end(); ++role) {
            if (role.value() == "displayName" || role.value() == "isVideo") continue;
            EXPECT_EQ(cell.value(QString::fromUtf8(role.value())), cells.data(cells.index(column), role.key()))
                << role.value().toStdString();
        }
    }
    EXPECT_TRUE(first[0].toMap().value("isPlaceholder").toBool());
    EXPECT_EQ(first[0].toMap().value("cellName").toString(), "photos-top-pad-5-0");
    EXPECT_EQ(first[4].toMap().value("itemID").toString(), "p1");
    EXPECT_EQ(first[4].toMap().value("selectionMark").toString(), "checkmark.circle.fill");
    EXPECT_EQ(first[3].toMap().value("selectionMark").toString(), "circle");
    EXPECT_EQ(first[3].toMap().value("item").toMap().value("id").toString(), "p0");
    EXPECT_EQ(rowCells(1)[0].toMap().value("badge").toString(), "video.fill");
    EXPECT_TRUE(rows.data(rows.index(2), LibraryGridRows::RowCellsRole).isNull());
}

TEST_F(LibraryGridRowsTest, AChangeOfCellsReportsOnlyTheirRowsWithTheirNewData) {
    // p0 to p6 stand at cells 3 to 9: p0 and p1 in the first row, the rest in the second.
    cells.setSelection(true, {"p0", "p4"});
    QSignalSpy reports(&rows, &QAbstractItemModel::dataChanged);
    const auto reported = [&] {
        std::vector<std::pair<int, int>> ranges;
        for (const auto& call : reports) ranges.emplace_back(call.at(0).toModelIndex().row(), call.at(1).toModelIndex().row());
        std::sort(ranges.begin(), ranges.end());
        return ranges;
    };
    // A drag's write: out p0, in p5.
    cells.applySelectionChange({.toSelect = {"p5"}, .toDeselect = {"p0"}});
    EXPECT_EQ(reported(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    for (const auto& call : reports) {
        EXPECT_EQ(call.at(2).value<QList<int>>(), QList<int>{LibraryGridRows::RowCellsRole});
    }
    EXPECT_EQ(rowCells(0)[3].toMap().value("selectionMark").toString(), "circle");
    EXPECT_EQ(rowCells(1)[3].toMap().value("selectionMark").toString(), "checkmark.circle.fill");

    // Neighbours in the second row: that row alone, once.
    reports.clear();
    cells.applySelectionChange({.toSelect = {"p6"}, .toDeselect = {"p5"}});
    EXPECT_EQ(reported(), (std::vector<std::pair<int, int>>{{1, 1}}));
}

}  // namespace
